/*
 * Supplies the language list's single column and announces the language picked in it. The
 * constructor builds a table from code to shown name out of the configured languages, and
 * setTableData derives from it the row order, sorted by name. Rows are then looked up through that
 * order: row to code, code to name. Once attachTo has wired a view, a change of its selection
 * leads through tableViewSelectionDidChange to a notification with the code and the name; changing
 * the language is left to its receivers.
 */
#include "LanguagesTableSource.h"

#include "AppConfig.h"
#include "LanguageName.h"
#include "LocalString.h"
#include "NotificationCenter.h"
#include "settings/LanguageCell.h"
#include "SystemLocale.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <algorithm>

using platform::LogLevel;

const QString LanguagesTableSource::NotificationLanguageSelected =
    QStringLiteral("LANGUAGE_SELECTED");

namespace {

bool isDigit(QChar c) {
    // Takes the ASCII digits alone; QChar::isDigit would also accept those of other scripts, whose
    // code units digitRun could not compare by value.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The value of the digit run of `text` that starts at `position`, and where it ends.
QString digitRun(const QString& text, int position, int* end) {
    int stop = position;
    while (stop < text.size() && isDigit(text.at(stop))) {
        ++stop;
    }
    *end = stop;
    QString digits = text.mid(position, stop - position);
    // Leading zeros do not change the value.
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) {
        digits.remove(0, 1);
    }
    return digits;
}

} // namespace

LanguagesTableSource::LanguagesTableSource(QObject* parent)
    : QAbstractTableModel(parent) {
    const QString code = LocalString::appLanguageCode();
    const QString name = LocalString::appLanguageName();
    const QVariantList offered = AppConfig::appLocalizations();
    logger().write(LogLevel::Default,
                   QStringLiteral("App support %1 languages. Current App language: '%2' - '%3'.")
                       .arg(offered.size())
                       .arg(code, name));
    // Names depend on the system locale at this moment; the table is not rebuilt here when the
    // locale changes later.
    setTableData(buildTableData(offered, platform::SystemLocale::currentLocaleName()));
}

const platform::LogHandle& LanguagesTableSource::logger() {
    // Built on the first call and kept for the rest of the run, so callers may hold the reference.
    static const platform::LogHandle handle(
        QStringLiteral("vor.urovivarad.ira.var.uruzirez.localization"), QStringLiteral("Table"));
    return handle;
}

void LanguagesTableSource::setTableData(const TableData& tableData) {
    // Table and row order change together between the two reset calls. A view that read them in
    // between would pair old rows with new names; the reset also makes attached views drop their
    // indexes and selection.
    beginResetModel();
    m_tableData = tableData;
    m_rowCodes = codesInNameOrder(tableData);
    endResetModel();
}

QString LanguagesTableSource::codeAtRow(int row) const {
    // A row outside the list, such as the -1 of an invalid index, gives a null string instead of a
    // failed access.
    return row >= 0 && row < m_rowCodes.size() ? m_rowCodes.at(row) : QString();
}

QString LanguagesTableSource::nameAtRow(int row) const {
    // A code that is not in the table gives an empty name, so callers need no range check of their
    // own.
    return m_tableData.value(codeAtRow(row));
}

int LanguagesTableSource::rowOfCode(const QString& code) const {
    // Gives -1 for a code that is not listed; the comparison is exact, including case.
    return m_rowCodes.indexOf(code);
}

int LanguagesTableSource::rowCount(const QModelIndex& parent) const {
    // A valid parent means a cell, and cells have no children in a flat table, hence 0.
    return parent.isValid() ? 0 : m_rowCodes.size();
}

int LanguagesTableSource::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant LanguagesTableSource::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() != 0) {
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    // The tooltip shows the full name when the cell cuts it, and screen readers get the same text.
    case Qt::AccessibleTextRole:
        return nameAtRow(index.row());
    default:
        return QVariant();
    }
}

void LanguagesTableSource::attachTo(QAbstractItemView* tableView) {
    // Must come before the connection below: setModel gives the view a new selection model, and a
    // connection to the earlier one would hear nothing. Setting a model on the view again later
    // loses this connection for the same reason.
    tableView->setModel(this);
    // The view does not take ownership of a delegate; the parent passed here is what deletes it
    // along with the view.
    tableView->setItemDelegate(new LanguageCell(tableView));
    // The lambda may outlive the view, so it holds a guarded pointer that turns null when the view
    // is destroyed.
    QPointer<QAbstractItemView> view(tableView);
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, view] {
                if (view) {
                    tableViewSelectionDidChange(view);
                }
            });
}

void LanguagesTableSource::tableViewSelectionDidChange(QAbstractItemView* tableView) {
    const QModelIndexList selected = tableView->selectionModel()
                                         ? tableView->selectionModel()->selectedIndexes()
                                         : QModelIndexList();
    // A cleared selection also raises the signal; it gives row -1, which is logged but not posted.
    // With one column, a selected row yields a single index.
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    logger().write(LogLevel::Info, QStringLiteral("Select row: %1").arg(row));
    if (row < 0 || row >= m_rowCodes.size()) {
        return;
    }
    postLanguageSelectedNotificationWithLanguageName(nameAtRow(row), codeAtRow(row));
}

void LanguagesTableSource::postLanguageSelectedNotificationWithLanguageName(
    const QString& languageName, const QString& languageCode) {
    logger().write(LogLevel::Default, QStringLiteral("Post NT_LANGUAGE_SELECTED with info: { "
                                                     "languageName='%1', languageCode='%2' }")
                                          .arg(languageName, languageCode));
    // The payload is one pair with the code as key and the shown name as value, so a receiver must
    // read the language from the key.
    platform::NotificationCenter::defaultCenter()->post(NotificationLanguageSelected,
                                                        {{languageCode, languageName}});
}

LanguagesTableSource::TableData LanguagesTableSource::buildTableData(const QVariantList& offered,
                                                                     const QString& locale) {
    TableData tableData;
    for (const QVariant& entry : offered) {
        // Entries of the configured list that are not strings, or are empty, are skipped and get
        // no row.
        if (entry.userType() != QMetaType::QString || entry.toString().isEmpty()) {
            continue;
        }
        const QString code = entry.toString();
        tableData.insert(code, shownNameOfCode(code, locale));
    }
    return tableData;
}

QString LanguagesTableSource::shownNameOfCode(const QString& code, const QString& locale) {
    bool native = false;
    QString name = LanguageName::shownName(code, locale, &native);
    // A code without a name keeps its row and shows the code itself, so the language can still be
    // chosen.
    if (name.isEmpty()) {
        logger().write(LogLevel::Error,
                       QStringLiteral("FATAL INTERNAL ERROR = 'Unknown LanguageName for "
                                      "LanguageCode='%1''")
                           .arg(code));
        // The code itself is not looked up as a name again.
        name = code;
    }
    // The flag starts as false and shownName may set it. It affects the log alone: the name is
    // returned either way.
    if (!native) {
        logger().write(
            LogLevel::Error,
            QStringLiteral("WARNING. Missing localization for LanguageName='%1''").arg(name));
    }
    return name;
}

QStringList LanguagesTableSource::codesInNameOrder(const TableData& tableData) {
    QStringList codes = tableData.keys();
    // Stable, so languages whose names compare as equal keep the order in which keys() lists their
    // codes.
    std::stable_sort(codes.begin(), codes.end(), [&tableData](const QString& a, const QString& b) {
        return compareNumerically(tableData.value(a), tableData.value(b)) < 0;
    });
    return codes;
}

// Walks both texts at once and compares digit runs by value, other characters by code unit. "Item
// 9" thus comes before "Item 10", where a plain comparison would put "1" before "9". Case counts:
// "Z" (90) sorts before "a" (97). The runs stay texts and are never converted, so a long number
// cannot overflow.
int LanguagesTableSource::compareNumerically(const QString& left, const QString& right) {
    int i = 0;
    int j = 0;
    while (i < left.size() && j < right.size()) {
        const QChar a = left.at(i);
        const QChar b = right.at(j);
        if (isDigit(a) && isDigit(b)) {
            int endLeft = 0;
            int endRight = 0;
            const QString valueLeft = digitRun(left, i, &endLeft);
            const QString valueRight = digitRun(right, j, &endRight);
            // Without leading zeros the longer run is the larger number.
            if (valueLeft.size() != valueRight.size()) {
                return valueLeft.size() < valueRight.size() ? -1 : 1;
            }
            // At equal length, text order is number order: "12" against "15" is settled by the
            // second digit.
            const int digits = valueLeft.compare(valueRight);
            if (digits != 0) {
                return digits < 0 ? -1 : 1;
            }
            // Each side skips its own run, since equal values may differ in length: for "a07" and
            // "a7" the ends are 3 and 2, and the result is 0.
            i = endLeft;
            j = endRight;
            continue;
        }
        if (a != b) {
            return a.unicode() < b.unicode() ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // One text has run out with no difference found, so the one with characters left comes later:
    // "ab" before "abc".
    if (i < left.size()) {
        return 1;
    }
    return j < right.size() ? -1 : 0;
}
