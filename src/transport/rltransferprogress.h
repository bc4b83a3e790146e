// The one progress bar shared by all running transfers: every transfer (and
// the bundle writer) registers an item with its total, reports the bytes it
// has done and removes the item when it ends; the bar shows the sum, after a
// delay, and hides when the last item is gone. The bar itself is behind the
// `progress` interface; the main window's widget is in transport_widgets.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "records/transferprogressinterface.h"

// A source of the value a progress display polls.
class progressClient {
public:
    virtual ~progressClient() = default;
    virtual double ProgressClientGetValue() = 0;
};

// A polling progress display: start takes the client's value at once and
// then on every tick of its own timer.
class progress {
public:
    virtual ~progress() = default;
    virtual void setMaximum(double x) = 0;
    virtual void setValue(double x) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void setVisible(bool shown) = 0;
    virtual bool getVisible() const = 0;
    progressClient* client = nullptr;
};

// The caption text beside the bar.
class captionField {
public:
    virtual ~captionField() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
};

class RLtransferProgress : public RLtransferProgressInterface, public progressClient {
public:
    // Becomes the bar's client. Both may be none; they must outlive this object.
    RLtransferProgress(progress* bar, captionField* caption);
    ~RLtransferProgress() override;

    // Registers an item (an item of the same id is removed first); when the
    // bar is hidden, it shows after delayMs unless every item has gone by then.
    void addItem(const QString& id, int64_t itemTotal, int delayMs) override;
    // Adds to an item's count; when the sum reaches the total every item goes.
    void increaseSent(const QString& id, int64_t count) override;
    // Ends one item; the last one hides the bar. The bar keeps its maximum.
    void removeItem(const QString& id) override;
    // Ends every item, yielding between them.
    void resetProgres();
    void setCaption(const QString& text) override;
    QString getCaption() const override;
    double ProgressClientGetValue() override;

    int64_t total = 0;
    int64_t sent = 0;
    int itemCount() const { return int(items_.size()); }
    bool timerArmed() const { return timer_->isActive(); }

private:
    struct item {
        QString id;
        int64_t total = 0;
        int64_t sent = 0;
    };
    item* find(const QString& id);
    void delayExpired();

    progress* bar_;
    captionField* caption_;
    std::vector<item> items_;
    std::unique_ptr<platform::Timer> timer_;
};
