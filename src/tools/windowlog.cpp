/*
 * Keeps two copies of the log text in step: text_, with CR line ends, and the document in the
 * field, which shows line feeds instead. create loads the file first and then hooks the window to
 * the logger. From then on appendText adds at the end of both copies and removeLeading cuts the
 * same stretch from the front of both. Event_Close writes the tail of text_ back to the file and
 * drops the logger's pointer, which the destructor does as well.
 */
#include "tools/windowlog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <unistd.h>

#include "foundation/betastuff.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/screens.h"
#include "platform/widgets/controlnames.h"

namespace tools {

namespace {
// Parallel to kEntries: the index in the pop-up picks the level, so "Standard" at index 2 stands
// for 4. A new entry must go into both tables, and the bound of 5 in setup and in level_pop_Change
// must follow.
const int kLevels[] = {0, 3, 4, 5, 6};
const char* const kEntries[] = {"Off", "Errors", "Standard", "Detailed", "Debugging"};

// Swaps one character for one, so lengths and positions in text_ hold in the field too;
// removeLeading relies on that.
QString shown(QString s) { return s.replace('\r', '\n'); }

// The file exists and is readable by the user alone before it is replaced,
// so that the replacement keeps that mode.
void makePrivate(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    // O_EXCL makes open fail when the path already exists, which leads to the chmod branch; a new
    // file is born with no rights for others.
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    else ::chmod(p.constData(), 0600);
}
}  // namespace

WindowLog::WindowLog(const services& s) : s_(s) {
    setWindowTitle(QStringLiteral("Log"));
    setMinimumSize(400, 150);
    resize(468, 220);
    QFont small = font();
    small.setPointSize(12);
    clear_but = new QPushButton(QStringLiteral("Clear"), this);
    QFont tiny = font();
    tiny.setPointSize(11);
    clear_but->setFont(tiny);
    auto* label = new QLabel(QStringLiteral("Log Level:"), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(small);
    level_pop = new QComboBox(this);
    for (const char* e : kEntries) level_pop->addItem(QString::fromLatin1(e));
    level_pop->setMinimumWidth(121);
    level_pop->setFont(small);
    log_txt = new QPlainTextEdit(this);
    log_txt->setReadOnly(true);
    log_txt->setFont(small);
    log_txt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    platform::nameControls({{clear_but, "clear_but"},
                            {level_pop, "level_pop", QStringLiteral("Log Level")},
                            {log_txt, "log_txt", QStringLiteral("Log")}});
    log_txt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* top = new QHBoxLayout;
    top->addWidget(clear_but);
    top->addStretch();
    top->addWidget(label);
    top->addWidget(level_pop);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(log_txt, 1);

    // Connected after the entries are in: adding the first one moves the current index from -1 to
    // 0, which could otherwise run level_pop_Change and store Off before the stored level is read.
    connect(level_pop, &QComboBox::currentIndexChanged, this,
            betaStuff::guarded("WindowLog.level_pop", [this] { level_pop_Change(); }));
    connect(clear_but, &QPushButton::clicked, this,
            betaStuff::guarded("WindowLog.clear_but", [this] { clear_but_Action(); }));
}

WindowLog::~WindowLog() { unlink(); }

std::unique_ptr<WindowLog> WindowLog::create(const services& s) {
    auto w = winStateWindow::make<WindowLog>(s.winStates, QString::fromLatin1(stateKey), s);
    w->Event_Open();
    // Linked last, so that lines logged from now on land after the text read from the file.
    s.log.myEditField = w.get();
    return w;
}

void WindowLog::makeNewWindowState() {
    winStateWindow::makeNewWindowState();
    myState->setVisible(false);
    hide();
}

void WindowLog::firstOpening() {
    // The widest of the last lines, so that a log line reads whole.
    const QFontMetrics metrics(log_txt->font());
    int widest = 0, lines = 0;
    for (QTextBlock b = log_txt->document()->lastBlock(); b.isValid() && lines < 200; b = b.previous(), ++lines)
        widest = std::max(widest, metrics.horizontalAdvance(b.text()));
    // The field's frame, margins and scroll bar, and the window's margins around it.
    const int extra = width() - log_txt->viewport()->width() + 2 * int(log_txt->document()->documentMargin()) + 4;
    // Starts at the present width so that the clamp's upper bound is never below its lower one.
    // With a width of 468 and a screen 1440 wide, room is 1296: a need of 740 gives 740, one of
    // 2000 gives 1296, and one of 300 stays at 468.
    int room = width();
    if (const auto screens = platform::screenList(); !screens.empty())
        room = std::max(room, screens.front().available.width() * 9 / 10);
    resize(std::clamp(widest + extra, width(), room), height());
}

QString WindowLog::logFilePath() const { return QDir(s_.dataFolder).filePath(logFileName); }

void WindowLog::Event_Open() {
    logFileName = QStringLiteral("log");
    QFile f(logFilePath());
    if (f.exists() && f.open(QIODevice::ReadOnly)) {
        // The file ends its lines with line feeds (older ones with CR).
        appendText(QString::fromUtf8(f.readAll()).replace('\n', '\r'));
        f.close();
    }
    setup();
}

void WindowLog::setup() {
    inSetup = true;
    const int32_t level = s_.prefs->get(QStringLiteral("logLevel")).toInt();
    // A stored level outside the table, 2 for example, leaves the index at 0 and shows Off. The
    // stored value stays as it is, since inSetup makes level_pop_Change return at once.
    int index = 0;
    for (int i = 1; i < 5; ++i)
        if (kLevels[i] == level) index = i;
    level_pop->setCurrentIndex(index);
    inSetup = false;
}

void WindowLog::level_pop_Change() {
    if (inSetup) return;
    const int index = level_pop->currentIndex();
    const int32_t level = index >= 0 && index < 5 ? kLevels[index] : 0;
    if (level == s_.log.logLevel) return;
    s_.log.logLevel = level;
    s_.prefs->set(QStringLiteral("logLevel"), Value(level));
    (void)s_.prefs->save();  // a failed write is logged by the store; memory keeps the values for the next save
}

// Empties both copies in memory; the file keeps its old content until writeLogFile runs.
void WindowLog::clear_but_Action() {
    text_.clear();
    log_txt->clear();
}

void WindowLog::insertStartLine() {
    const QDateTime now = platform::theClock().now();
    QLocale loc;
    appendText(loc.toString(now.date(), QLocale::ShortFormat) + ' ' + loc.toString(now.time(), QLocale::LongFormat) +
               QStringLiteral(" Kavimo starting up\r"));
}

void WindowLog::removeLeading(qsizetype n) {
    n = std::min(n, text_.size());
    text_.remove(0, n);
    QTextCursor c(log_txt->document());
    c.setPosition(0);
    // characterCount includes the document's closing paragraph mark, so the last valid position is
    // one less. With "abc\rdef\r" and n = 4, both copies keep "def" and its line end.
    c.setPosition(int(std::min<qsizetype>(n, log_txt->document()->characterCount() - 1)), QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

void WindowLog::appendText(const QString& s) {
    text_ += s;
    QScrollBar* bar = log_txt->verticalScrollBar();
    // Read before the insertion, which can raise the maximum: a reader who has scrolled up stays
    // there, one at the bottom follows the new lines.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor c(log_txt->document());
    c.movePosition(QTextCursor::End);
    c.insertText(shown(s));
    if (atEnd) bar->setValue(bar->maximum());
}

bool WindowLog::writeLogFile() {
    const QString path = logFilePath();
    makePrivate(path);
    // Cut first, then encoded, so fileKeep counts UTF-16 units and not bytes. Of 600000 characters
    // the first 100000 are dropped, and the file may then begin in the middle of a line.
    return platform::writeFileAtomic(path, shown(text_.right(fileKeep)).toUtf8());
}

// Does its work once; closed_ turns later calls into no-ops. closeEvent calls it before accepting
// the event, while isVisible() still tells whether the window was on screen.
void WindowLog::Event_Close() {
    if (closed_) return;
    closed_ = true;
    writeLogFile();
    if (myState && winStates) {
        myState->setVisible(isVisible());
        (void)winStates->save();  // a failure is logged by the store
    }
    unlink();
}

void WindowLog::unlink() {
    // The test leaves the logger alone when it points elsewhere, so the destructor can call this
    // again after Event_Close.
    if (s_.log.myEditField == this) s_.log.myEditField = nullptr;
}

void WindowLog::closeEvent(QCloseEvent* e) {
    // An empty quitting function counts as not quitting. The ignored event keeps the window linked
    // to the logger, so it goes on collecting lines while hidden.
    if (!(s_.quitting && s_.quitting())) {
        hide();
        e->ignore();
        return;
    }
    Event_Close();
    e->accept();
}

void WindowLog::keyPressEvent(QKeyEvent* e) {
    if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_H && s_.hideApplication) s_.hideApplication();
    winStateWindow::keyPressEvent(e);
}

}  // namespace tools
