#pragma once
// The transparent button that lies over a part of a tab and carries its
// click, tooltip, accessible name and identity, and, for the title part,
// the context menu "重命名当前标签…". It draws only a faint overlay while it
// is held down. The actions are replaced on every refresh, so a click runs
// the newest one.

#include <QAbstractButton>
#include <functional>

class TabClickTarget : public QAbstractButton {
    Q_OBJECT
public:
    // withRenameMenu: whether the button gets the context menu (fixed at creation).
    explicit TabClickTarget(bool withRenameMenu, QWidget *parent = nullptr);

    struct Content {
        QString title;      // accessible name
        QString identifier; // object name, the accessibility identifier
        QString hint;       // tooltip
        bool selected = false;
        std::function<void()> action;
        std::function<void()> rename;
    };
    void update(const Content &content);

    bool isTabSelected() const { return m_selected; }
    bool hasRenameMenu() const { return m_withRenameMenu; }
    // The context menu as it would pop up (the caller owns it); nothing without one.
    QMenu *makeContextMenu();

    static constexpr double pressedOverlayOpacity = 0.08;

protected:
    void paintEvent(QPaintEvent *event) override;
    QSize sizeHint() const override { return {0, 0}; }

private:
    bool m_withRenameMenu;
    bool m_selected = false;
    std::function<void()> m_click;
    std::function<void()> m_renameTab;
};
