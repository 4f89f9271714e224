#include "CorePicker.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int popupWidth = 220;
constexpr int visibleRows = 12;
const QString allCores = u"全部核心"_s;

} // namespace

// "全部核心" and one row per core, or the cores whose number holds the
// digits typed. The rows' texts are made once per list of ids; the rows
// follow the filter set after it.
class CoreListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setCores(const QList<std::int64_t> &ids)
    {
        if (ids == m_ids)
            return;
        beginResetModel();
        m_ids = ids;
        m_numbers.clear();
        m_numbers.reserve(ids.size());
        for (std::int64_t id : ids)
            m_numbers.append(QString::number(id));
        m_rows.clear();
        endResetModel();
    }

    void setFilter(const QString &typed)
    {
        beginResetModel();
        // "cpu 12", "CPU12" and "12" look for the same cores.
        QString digits = typed.trimmed();
        if (digits.startsWith(u"cpu"_s, Qt::CaseInsensitive))
            digits = digits.mid(3).trimmed();
        m_showsAll = digits.isEmpty() || allCores.contains(typed.trimmed());
        m_rows.clear();
        for (qsizetype i = 0; i < m_ids.size(); ++i) {
            if (digits.isEmpty() || m_numbers[i].contains(digits))
                m_rows.append(i);
        }
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size()) + (m_showsAll ? 1 : 0);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return {};
        const std::optional<std::int64_t> id = core(index.row());
        return id ? u"CPU "_s + m_numbers[m_rows[rowOffset(index.row())]] : allCores;
    }

    // The core of a row; none for "全部核心".
    std::optional<std::int64_t> core(int row) const
    {
        if (m_showsAll && row == 0)
            return std::nullopt;
        return m_ids[m_rows[rowOffset(row)]];
    }

    // The row of a choice, or -1 when it is filtered away.
    int row(const std::optional<std::int64_t> &choice) const
    {
        if (!choice)
            return m_showsAll ? 0 : -1;
        const auto at = std::lower_bound(m_rows.cbegin(), m_rows.cend(), *choice,
                                         [this](qsizetype i, std::int64_t id) { return m_ids[i] < id; });
        if (at == m_rows.cend() || m_ids[*at] != *choice)
            return -1;
        return int(at - m_rows.cbegin()) + (m_showsAll ? 1 : 0);
    }

private:
    qsizetype rowOffset(int row) const { return row - (m_showsAll ? 1 : 0); }

    QList<std::int64_t> m_ids;
    QStringList m_numbers;
    QList<qsizetype> m_rows; // indices into m_ids that pass the filter
    bool m_showsAll = true;
};

CorePicker::CorePicker(QWidget *parent) : QToolButton(parent)
{
    setAccessibleName(u"选择 CPU 核心"_s);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setText(title(std::nullopt));

    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(u"corePopup"_s);
    m_popup->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    m_search = new QLineEdit;
    m_search->setObjectName(u"coreSearch"_s);
    m_search->setPlaceholderText(u"搜索核心编号"_s);
    m_search->setAccessibleName(u"搜索核心编号"_s);
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);
    m_list = new QListView;
    m_list->setObjectName(u"coreList"_s);
    m_list->setAccessibleName(u"CPU 核心"_s);
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_model = new CoreListModel(this);
    m_list->setModel(m_model);
    layout->addWidget(m_list);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_model->setFilter(text);
        // The choice stays highlighted while it passes the filter, else the
        // first match does.
        const int row = m_model->row(m_choice);
        m_list->setCurrentIndex(m_model->index(row >= 0 ? row : 0));
    });
    connect(m_list, &QListView::clicked, this, &CorePicker::choose);
    m_search->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(this, &QToolButton::clicked, this, &CorePicker::showPopup);
}

QString CorePicker::title(const std::optional<std::int64_t> &core)
{
    return core ? u"CPU "_s + QString::number(*core) : allCores;
}

// A server that changes its ids on every sample costs no list until the
// user opens it.
void CorePicker::setCores(const QList<std::int64_t> &ids) { m_cores = ids; }

void CorePicker::setChoice(const std::optional<std::int64_t> &core)
{
    m_choice = core;
    setText(title(core));
}

void CorePicker::showPopup()
{
    m_search->clear();
    m_model->setCores(m_cores);
    m_model->setFilter(QString());
    placePopup();
    m_popup->show();
    const QModelIndex current = m_model->index(std::max(m_model->row(m_choice), 0));
    m_list->setCurrentIndex(current);
    m_list->scrollTo(current, QAbstractItemView::PositionAtCenter);
    m_search->setFocus(Qt::PopupFocusReason);
}

// Below the button, right edges aligned, a dozen rows high, and inside the
// screen: above the button when there is no room below.
void CorePicker::placePopup()
{
    const int rowHeight = std::max(m_list->sizeHintForRow(0), fontMetrics().height() + 4);
    const int listHeight = rowHeight * std::min(visibleRows, std::max(m_model->rowCount(), 1)) + 2 * m_list->frameWidth();
    m_list->setFixedHeight(listHeight);
    m_popup->adjustSize();
    QSize size = m_popup->sizeHint();
    size.setWidth(std::max(popupWidth, width()));
    const QRect screen = (this->screen() ? this->screen() : QApplication::primaryScreen())->availableGeometry();
    size = size.boundedTo(screen.size());
    const QPoint below = mapToGlobal(QPoint(width() - size.width(), height()));
    QRect place(below, size);
    if (place.bottom() > screen.bottom())
        place.moveBottom(mapToGlobal(QPoint(0, 0)).y() - 1);
    place.moveLeft(std::clamp(place.left(), screen.left(), screen.right() - size.width() + 1));
    place.moveTop(std::clamp(place.top(), screen.top(), screen.bottom() - size.height() + 1));
    m_popup->setGeometry(place);
}

void CorePicker::choose(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const std::optional<std::int64_t> core = m_model->core(index.row());
    m_popup->hide();
    setChoice(core);
    Q_EMIT chosen(core);
}

// The search field keeps the keyboard while the arrows move in the list;
// Return takes the highlighted core, Escape closes.
bool CorePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QToolButton::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        m_popup->hide();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QModelIndex current = m_list->currentIndex();
        choose(current.isValid() ? current : m_model->index(0));
        return true;
    }
    case Qt::Key_Home:
    case Qt::Key_End:
        // With nothing typed there is no text to move in: the list's ends,
        // "全部核心" first.
        if (watched == m_search && m_search->text().isEmpty()) {
            QApplication::sendEvent(m_list, event);
            return true;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (watched == m_search) {
            QApplication::sendEvent(m_list, event);
            return true;
        }
        break;
    default:
        break;
    }
    return QToolButton::eventFilter(watched, event);
}
