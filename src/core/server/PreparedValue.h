#pragma once

#include <QByteArray>
#include <QString>

// A member of a reply made apart from the reply object: a long one is written once into
// the reply's text instead of through the JSON writer, and can be made off the GUI thread.
struct PreparedValue
{
    QString key;
    // The characters of a string that needs no escape in JSON (printable ASCII without
    // quote or backslash, e.g. Base64), or with `json` a whole JSON value as the writer
    // writes it: compact, or as a member of the reply itself in the indented form when
    // `indented`.
    QByteArray text;
    bool json = false;
    bool indented = false;
    // `text` is the whole answer to an HTTP caller as it stands (application/octet-stream),
    // when the command succeeded; any other caller, or a failure, gets it as Base64 under
    // `key`.
    bool raw = false;

    bool isEmpty() const { return key.isEmpty(); }
};
