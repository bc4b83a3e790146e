/*
 * Prints a text document page by page under an optional header, and stores page setups as short
 * texts. printUtilsGetPageSetupFromUser and printUtilsPrintEditField both load the stored setup
 * into a printer, then ask the dialogs in force, and stop with false when these decline.
 * pageSetupText and loadPageSetupText are the two directions of the text form. Printing switches
 * the printer to 72 units per inch before it measures or draws, and header, body and page
 * positions all depend on that scale.
 */
#include "foundation/printingutilities.h"

#include <QAbstractTextDocumentLayout>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <algorithm>
#include <memory>

#include "foundation/logger.h"
#include "platform/clock.h"
#include "platform/services.h"

namespace printingUtilities {

namespace {
// Stands in when the services hold no dialogs: it declines both questions, so nothing is printed
// and no setup changes.
class NoDialogs : public PrintDialogs {
public:
    bool pageSetup(QPrinter&) override { return false; }
    bool print(QPrinter&) override { return false; }
};
PrintDialogs& dialogs() {
    static NoDialogs none;
    PrintDialogs* inForce = platform::services().printDialogs;
    return inForce ? *inForce : none;
}

// Replaces one occurrence only; a second "$1" in the template stays as it is.
void replaceFirst(QString& text, QLatin1String placeholder, const QString& by) {
    const qsizetype i = text.indexOf(placeholder);
    if (i >= 0) text.replace(i, placeholder.size(), by);
}

// Points as printer units: the positions of the layout are in points.
constexpr int pointsPerInch = 72;

void applyStoredSetup(QPrinter& printer, const QString& setup) {
    if (setup.isEmpty()) return;
    QPageLayout layout = printer.pageLayout();
    // A text that doesn't parse leaves the printer's own layout in place.
    if (loadPageSetupText(setup, layout)) printer.setPageLayout(layout);
}
}  // namespace

// The dialogs are kept by address, not copied, so they must outlive this object.
ScopedPrintDialogs::ScopedPrintDialogs(PrintDialogs& dialogs)
    : scope_(platform::servicesWith([&dialogs](platform::Services& s) { s.printDialogs = &dialogs; })) {}

QString pageSetupText(const QPageLayout& layout) {
    const QPageSize size = layout.pageSize();
    QString sizeText;
    // A standard size is stored by its key, as in
    // "size=A4;orientation=portrait;margins=36,36,36,36"; a custom one by its measures in points,
    // as in "size=300x500".
    if (size.id() != QPageSize::Custom) {
        sizeText = QPageSize::key(size.id());
    } else {
        const QSizeF pt = size.size(QPageSize::Point);
        sizeText = QString::number(pt.width()) + "x" + QString::number(pt.height());
    }
    const QMarginsF m = layout.margins(QPageLayout::Point);
    return QStringLiteral("size=%1;orientation=%2;margins=%3,%4,%5,%6")
        .arg(sizeText,
             layout.orientation() == QPageLayout::Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"))
        .arg(m.left())
        .arg(m.top())
        .arg(m.right())
        .arg(m.bottom());
}

// Works on local values and assigns the layout only at the end, so a false return leaves the
// caller's layout untouched. A size is required; orientation falls back to portrait and margins to
// those of the given layout. Unknown keys are skipped, but an item without "=" fails the whole
// text.
bool loadPageSetupText(const QString& text, QPageLayout& layout) {
    QPageSize size;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins;
    bool haveMargins = false;
    for (const QString& item : text.split(';', Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf('=');
        if (eq < 0) return false;
        const QString key = item.left(eq).trimmed(), value = item.mid(eq + 1).trimmed();
        if (key == QLatin1String("size")) {
            // Tries the known size names first and stops at the first match; a value such as
            // "300x500" matches none and is read as width and height below.
            for (int id = 0; id <= int(QPageSize::LastPageSize) && !size.isValid(); ++id)
                if (QPageSize::key(QPageSize::PageSizeId(id)).compare(value, Qt::CaseInsensitive) == 0)
                    size = QPageSize(QPageSize::PageSizeId(id));
            if (!size.isValid()) {
                const QStringList wh = value.split('x');
                bool okW = false, okH = false;
                // value() gives an empty string for a missing part, so "300" alone fails the
                // conversion instead of reading past the list.
                const double w = wh.value(0).toDouble(&okW), h = wh.value(1).toDouble(&okH);
                if (wh.size() != 2 || !okW || !okH || w <= 0 || h <= 0) return false;
                size = QPageSize(QSizeF(w, h), QPageSize::Point, QString(), QPageSize::FuzzyMatch);
            }
        } else if (key == QLatin1String("orientation")) {
            // Any value other than "landscape" counts as portrait.
            orientation = value == QLatin1String("landscape") ? QPageLayout::Landscape : QPageLayout::Portrait;
        } else if (key == QLatin1String("margins")) {
            const QStringList parts = value.split(',');
            if (parts.size() != 4) return false;
            double v[4];
            for (int i = 0; i < 4; ++i) {
                bool ok = false;
                v[i] = parts[i].toDouble(&ok);
                if (!ok || v[i] < 0) return false;
            }
            margins = QMarginsF(v[0], v[1], v[2], v[3]);
            haveMargins = true;
        }
    }
    if (!size.isValid()) return false;
    QPageLayout result(size, orientation, haveMargins ? margins : layout.margins(QPageLayout::Point),
                       QPageLayout::Point);
    if (!result.isValid()) return false;
    layout = result;
    return true;
}

bool printUtilsGetPageSetupFromUser(QString& setup) {
    QPrinter printer;
    applyStoredSetup(printer, setup);
    // When the user cancels, setup keeps its old text.
    if (!dialogs().pageSetup(printer)) return false;
    setup = pageSetupText(printer.pageLayout());
    return true;
}

bool printUtilsPrintEditField(const QTextDocument& field, const QString& setup, const QString& headerTemplate,
                              const headerStyle* style, int alignment) {
    QPrinter printer(QPrinter::HighResolution);
    applyStoredSetup(printer, setup);
    if (!dialogs().print(printer)) return false;
    // Set after the dialog and before the painter begins, since the resolution can't change during
    // painting; width and height below then come out in points.
    printer.setResolution(pointsPerInch);
    const double W = printer.width(), H = printer.height();

    QPainter painter;
    if (!painter.begin(&printer)) {
        appLog(3, QStringLiteral("printEditField"), QStringLiteral("the printer could not be opened"));
        return false;
    }

    // The header: date and time taken once, its height measured with "$3" still in it.
    QString tmpl = headerTemplate;
    double F = 0;
    QFont font = painter.font();
    if (!tmpl.isEmpty()) {
        // One reading serves both placeholders, so date and time can't fall on different sides of
        // midnight.
        const QDateTime now = platform::theClock().now();
        const QLocale loc;
        replaceFirst(tmpl, QLatin1String("$1"), loc.toString(now.date(), QLocale::LongFormat));
        replaceFirst(tmpl, QLatin1String("$2"), loc.toString(now.time(), QLocale::LongFormat));
        if (style) {
            // QFont takes only point sizes above zero.
            font.setPointSize(std::max(1, style->size));
            font.setFamily(style->font);
            font.setUnderline(style->underlined);
            font.setBold(style->bold);
            font.setItalic(style->italic);
            painter.setFont(font);
            painter.setPen(QColor(style->theColor.r, style->theColor.g, style->theColor.b));
        }
        // Measured with the font set above, within the page width; the height of 1e6 is merely too
        // large to limit the result.
        F = painter.boundingRect(QRectF(0, 0, W, 1e6), Qt::TextWordWrap, tmpl).height();
    }

    // The body is laid out in pages of the room left below the header, so
    // no line runs past the bottom of the printable area.
    std::unique_ptr<QTextDocument> body(field.clone());
    // Set before the page size, so that line breaks follow the printer's font metrics and not the
    // screen's.
    body->documentLayout()->setPaintDevice(&printer);
    body->setDocumentMargin(0);
    const double bodyTop = F + 40;
    // With H = 700 and F = 20 the body starts at 60, is 630 high and ends at 690, which leaves 10
    // points at the bottom. The floor of 20 keeps the height positive under a very tall header.
    const double bodyHeight = std::max(H - 50 - F, 20.0);
    body->setPageSize(QSizeF(W, bodyHeight));
    const int pages = std::max(1, body->pageCount());

    for (int n = 1; n <= pages; ++n) {
        if (n > 1) printer.newPage();
        if (!tmpl.isEmpty()) {
            // A fresh copy for each page, so the template still holds "$3" for the next one.
            QString header = tmpl;
            replaceFirst(header, QLatin1String("$3"), QString::number(n));
            const int K = int(painter.fontMetrics().horizontalAdvance(header));
            int x = 0;
            // With W = 500 and K = 100, alignment 1 gives 400 and draws at 380, alignment 2 gives
            // 200 and draws at 180, and other values draw at 0.
            if (alignment == 1) x = int(W) - K;
            else if (alignment == 2) x = int(W / 2 - K / 2.0);
            // 20 to the left of the aligned place, but never out of the printable area.
            painter.drawText(QPointF(std::max(0, x - 20), F + 15), header);
        }
        // Shift and clip apply to this page alone; without the restore, the next page's header
        // would be moved and cut.
        painter.save();
        const QRectF page(0, (n - 1) * bodyHeight, W, bodyHeight);
        // Moves this page's slice of the long layout to below the header: with a height of 630 and
        // bodyTop 60, page 2 starts at 630 and shifts by -570, so it lands at 60.
        painter.translate(0, bodyTop - page.top());
        // Set after the shift, so the rectangle is in the document's coordinates.
        painter.setClipRect(page);
        QAbstractTextDocumentLayout::PaintContext ctx;
        // Only the lines inside this page: a line that merely touches its
        // top or bottom edge belongs to the neighbouring page.
        ctx.clip = page.adjusted(0, 0.5, 0, -0.5);
        // Text without a colour of its own takes the palette's, which could be light under a dark
        // screen theme.
        ctx.palette.setColor(QPalette::Text, Qt::black);
        body->documentLayout()->draw(&painter, ctx);
        painter.restore();
    }
    painter.end();
    return true;
}

}  // namespace printingUtilities
