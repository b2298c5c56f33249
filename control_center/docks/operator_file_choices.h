#pragma once

#include <QSet>
#include <QString>

// The files the operator picked with the field editor's file chooser in this run of the program.
// A FILE field is read from disk only when its path is one of these: a path that came with
// received, pasted or loaded data is never opened.
class OperatorFileChoices
{
public:
    void add(const QString &path);
    bool contains(const QString &path) const;

private:
    QSet<QString> m_paths;
};
