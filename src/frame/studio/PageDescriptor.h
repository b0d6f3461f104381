#pragma once

#include <QString>

// A page kind of the view's registry. The title is the name translated in the
// context "Studio"; a category with a leading digit orders the main menu.
struct PageDescriptor
{
    PageDescriptor() = default;
    PageDescriptor(QString name, QString icon, QString category)
        : name(std::move(name)), category(std::move(category)), icon(std::move(icon))
    {
    }

    QString name;
    QString category;
    QString icon;
};
