#pragma once
// A section of the inspector's grouped forms: an optional header line in
// the caption style above a rounded surface that holds its rows. A row is
// a label on the leading side and a value on the trailing side, or any
// widget across the whole width.

#include <QString>
#include <QWidget>

class ElidingLabel;
class QVBoxLayout;

class InspectorSection : public QWidget {
    Q_OBJECT
public:
    explicit InspectorSection(const QString &header = {}, QWidget *parent = nullptr);

    // Returns the value's label; its objectName is objectName when given.
    ElidingLabel *addRow(const QString &label, const QString &value, const QString &objectName = {});
    void addWidget(QWidget *widget);
    // Rows of the section, for a header row with its own controls.
    QVBoxLayout *rows() const { return m_rows; }
    QString header() const { return m_header; }

private:
    QString m_header;
    QVBoxLayout *m_rows;
};
