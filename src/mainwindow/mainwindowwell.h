// The main window's attachment well: the window's toolbar well and canvas
// made as the alert library's image well and picture, driven by a
// KVattachmentWellHandler placed against the message list, with the window's
// list and envelope store as its KVwellMainWindow.
#pragma once

#include <QObject>
#include <memory>

#include "widgets/attachmentwell.h"
#include "mainwindow/composehooks.h"

class mainWindowWellMaker : public mainwindow::mainWellMaker {
public:
    explicit mainWindowWellMaker(const RLwellServices& services) : services_(services) {}
    QFrame* makeWell(QWidget* parent) override;
    QWidget* makeCanvas(QWidget* parent) override;
    std::unique_ptr<mainwindow::mainAttachmentWell> makeHandler(mainwindow::WindowMain& window, QFrame* well,
                                                                QWidget* canvas) override;

private:
    RLwellServices services_;
};

// The well over one main window.
class mainWindowWell : public QObject, public mainwindow::mainAttachmentWell, public KVwellMainWindow {
public:
    mainWindowWell(const RLwellServices& services, mainwindow::WindowMain& window, RLimageWell* well,
                   RLattachmentWellPicture* canvas);
    ~mainWindowWell() override;

    void addAttachments(RLmessage& message) override;
    void clearAttachments() override;
    // Places the well again: right-aligned with the list, never left of the Find button.
    void refreshPicture() override;
    void setVisible(bool show) override;
    bool isVisible() const override;
    bool doingDrag() const override;
    void doAttachmentDrag() override;
    void close() override;

    std::shared_ptr<RLenvelope> storedEnvelope(const QString& id) override;
    void storeEnvelope(const QString& id, const std::shared_ptr<RLenvelope>& envelope) override;
    int getMessageIDrow(const QString& id) override;
    QString cellText(int row, int column) override;
    void setCellText(int row, int column, const QString& text) override;
    void setRowStatus(int row, deliveryStatus status, bool store) override;

    KVattachmentWellHandler& handler() { return *handler_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int leftHandLimit() const;
    mainwindow::WindowMain& window_;
    std::unique_ptr<KVattachmentWellHandler> handler_;
};
