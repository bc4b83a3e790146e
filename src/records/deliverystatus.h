// The status of a message as the envelope holds it: the user's marks (the
// entries of the status menu, in menu order) and the delivery states of a
// sent message. The text form is what the envelope store keeps and what the
// test driver shows; code compares the enum.
#pragma once

#include <QString>

enum class deliveryStatus {
    unread,       // "0"
    starred,      // "1", shown as "*"
    urgent,       // "2", shown as "!"
    checked,      // "3"
    question,     // "4", shown as "?"
    replied,      // "5"
    read,         // "6"
    none,         // "7"
    sending,      // "10": a sent message still being delivered
    delivered,    // "11": delivered to every destination, or given up
    receiptRead,  // "12": a read receipt came back
    delayed,      // "13": waiting for its send time
    other,        // a text this program does not know; the envelope keeps it
};

// The stored text of a status; empty for other.
QString deliveryStatusText(deliveryStatus status);
// The status a stored text names; other for any text that is not one of ours.
deliveryStatus deliveryStatusFromText(const QString& text);
