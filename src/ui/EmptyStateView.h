#pragma once
// What a list or a pane shows while it has nothing to show: a symbol, a
// bold title, a line of detail in the secondary colour and, when given, one
// action button, centred; under it a centred row for buttons of the
// caller's own. All texts are plain text. A view too short for all of it
// leaves out the symbol, then the detail's last lines: the detail then ends
// in "…" and shows whole as its tooltip.
//
//     auto *empty = new EmptyStateView(u"server.rack"_s, u"还没有服务器"_s, u"添加一台服务器开始连接"_s);
//     empty->setActionText(u"清除筛选和搜索"_s);   // shows the button
//     connect(empty, &EmptyStateView::actionTriggered, this, &Sidebar::clearFilter);
//     failure->addActionButton(reconnect);       // a row of several

#include <QString>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;

class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateView(const QString &symbol = {}, const QString &title = {}, const QString &detail = {},
                            QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString title() const;
    QString detail() const;
    // An empty symbol, detail or action text hides that part.
    void setSymbol(const QString &symbol);
    void setTitle(const QString &title);
    void setDetail(const QString &detail);
    void setActionText(const QString &text);
    // Adds the button to the row under the action button, after the ones
    // added before it. The view takes it over.
    void addActionButton(QAbstractButton *button);

    QLabel *titleLabel() const { return m_title; }
    QLabel *detailLabel() const { return m_detail; }
    QPushButton *actionButton() const { return m_action; }

    static constexpr int symbolSize = 32;

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void actionTriggered();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void drawSymbol();
    void fitToHeight();
    // Of every part shown (the symbol where asked) at this width.
    int neededHeight(int width, bool withSymbol) const;

    QString m_symbol;
    bool m_symbolFits = true;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_detail;
    QPushButton *m_action;
    QHBoxLayout *m_actionRow;
};
