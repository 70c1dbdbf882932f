#pragma once

#include "LogHandle.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

class QAbstractItemView;

// The rows of the settings panel's language list: every language code that the
// configuration offers, under its shown name (LanguageName's rule in the user's
// locale), in ascending order of those names. Built once; stores nothing. When
// the selected row of its table changes to a row, it posts "LANGUAGE_SELECTED"
// with the one entry code -> shown name.
class LanguagesTableSource : public QAbstractTableModel {
    Q_OBJECT
public:
    using TableData = QMap<QString, QString>; // language code -> shown name

    static const QString NotificationLanguageSelected; // "LANGUAGE_SELECTED"

    // Builds the list from the configuration's "Localizations".
    explicit LanguagesTableSource(QObject* parent = nullptr);

    // Subsystem "vor.urovivarad.ira.var.uruzirez.localization", category "Table".
    static const platform::LogHandle& logger();

    TableData tableData() const { return m_tableData; }
    void setTableData(const TableData& tableData);
    // The codes in row order.
    QStringList rowCodes() const { return m_rowCodes; }
    QString codeAtRow(int row) const;
    QString nameAtRow(int row) const;
    // The row of a code, -1 when it is not listed.
    int rowOfCode(const QString& code) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The shown name of the row (display, tool tip and accessible text).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Makes this the rows, the "LanguageCell" look and the selection handler of
    // `tableView`.
    void attachTo(QAbstractItemView* tableView);
    void tableViewSelectionDidChange(QAbstractItemView* tableView);
    void postLanguageSelectedNotificationWithLanguageName(const QString& languageName,
                                                          const QString& languageCode);

    // The list of the offered codes in `locale`: text entries only, empty ones
    // left out; a code offered twice keeps one entry.
    static TableData buildTableData(const QVariantList& offered, const QString& locale);
    // A code's shown name in `locale`; the code itself when the locale has no
    // name for it. Both misses are logged.
    static QString shownNameOfCode(const QString& code, const QString& locale);
    // The codes ordered by their names, compared with compareNumerically.
    static QStringList codesInNameOrder(const TableData& tableData);
    // <0, 0, >0: the texts compared by UTF-16 unit, except that runs of ASCII
    // digits compare by their value ("Item 9" before "Item 10").
    static int compareNumerically(const QString& left, const QString& right);

private:
    TableData m_tableData;
    QStringList m_rowCodes;
};
