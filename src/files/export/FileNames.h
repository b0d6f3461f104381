#pragma once

#include <QString>

// Names of files made from what a record or a device says about itself (an experiment
// title, a device name): that text comes from other computers, so it may only ever
// become one plain file-name component.
class FileNames
{
public:
    FileNames() = delete;

    // The text as one safe component: separators, wildcards, quotes, ":", control
    // characters and leading dots become "_", surrounding blanks and trailing dots go,
    // names reserved on Windows get a "_" in front, at most 120 characters; fallback
    // for a text with nothing left.
    static QString SafeComponent(const QString& text, const QString& fallback);
};
