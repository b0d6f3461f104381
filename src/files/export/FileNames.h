#pragma once

#include <QString>

// Names of files made from what a record or a device says about itself (an experiment
// title, a device name): that text comes from other computers, so it may only ever
// become one plain file-name component.
class FileNames
{
public:
    FileNames() = delete;

    // Bytes a file name may have on common file systems.
    static constexpr qsizetype MaximumBytes = 255;
    // Room callers keep for what they append to a component: an extension or a companion
    // ending such as "-acc.bdf" or "-250Hz.csv".
    static constexpr qsizetype SuffixBytes = 32;

    // The text as one safe component: separators, wildcards, quotes, ":", control
    // characters (C0 and C1), line and paragraph separators, unpaired surrogates, leading
    // dots and a leading "-" become "_"; format characters (invisible marks, direction
    // overrides; not the joiners inside a word), surrounding blanks and trailing dots go;
    // names reserved on Windows get a "_" in front; cut between whole characters so that
    // its UTF-8 bytes and suffixBytes more stay within MaximumBytes; fallback for a text
    // with nothing left.
    static QString SafeComponent(const QString& text, const QString& fallback,
                                 qsizetype suffixBytes = SuffixBytes);
};
