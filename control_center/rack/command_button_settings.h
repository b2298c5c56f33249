#pragma once

#include <QString>

// Title and tool tip of a rack command button.
struct CommandButtonSettings
{
    QString title;
    QString description;
};
