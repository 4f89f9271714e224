#pragma once
// One pane of the file manager: a header (title, up, the path, the remote
// directory menu or the local chooser, the sort menu, reload) above the
// first of: "正在读取…" while loading with nothing listed yet, "无法读取"
// with the error, the list, or "空文件夹".
//
// The selection is a set of paths, kept across re-sorts, reloads and the
// portions of a listing, and so is the row the keyboard is on; a click
// selects its row alone, a Ctrl+click toggles it, keyboard selection in the
// list writes the same set. Double-click opens, right-click asks for a
// context menu. The remote pane takes drops of local files.

#include "ElidingLabel.h"
#include "FileEntry.h"
#include "FileEntryModel.h"
#include "FileSorting.h"

#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

class EmptyStateView;
class FileSortMenu;
class QStackedWidget;
class QToolButton;
class QTreeView;

class FilePane : public QWidget
{
    Q_OBJECT
public:
    struct Config {
        QString title;
        bool isRemote = false;
        bool showsMetadata = true;
        bool hasChooser = false;
    };

    static constexpr int nameMinimumWidth = 140;

    explicit FilePane(const Config &config, QWidget *parent = nullptr);

    void setPath(const QString &path);
    void setEntries(const QList<FileEntry> &entries);
    // More rows, as setEntries with them added (see FileEntryModel).
    void addEntries(const QList<FileEntry> &added);
    void setLoading(bool loading);
    void setError(const std::optional<QString> &error);
    // A line above the rows that keeps them in sight (the error of a
    // listing that brought back the rows before it).
    void setNotice(const std::optional<QString> &notice);
    void setSortOptions(const FileSortOptions &options);
    void setChooserEnabled(bool enabled);

    const QSet<QString> &selectedPaths() const { return m_selection; }
    // The selected entries that are listed now, in row order.
    QList<FileEntry> selectedEntries() const;
    void setSelectedPaths(const QSet<QString> &paths);

    QTreeView *list() const { return m_list; }
    FileEntryModel *model() const { return m_model; }
    FileSortMenu *sortMenu() const { return m_sortMenu; }
    QToolButton *upButton() const { return m_up; }
    QToolButton *reloadButton() const { return m_reload; }
    QToolButton *chooserButton() const { return m_chooser; }
    QToolButton *directoryMenuButton() const { return m_directoryMenu; }
    ElidingLabel *pathLabel() const { return m_pathLabel; }
    PlainTextLabel *noticeLabel() const { return m_notice; }
    EmptyStateView *errorView() const { return m_errorView; }
    EmptyStateView *emptyView() const { return m_emptyView; }
    QWidget *loadingView() const { return m_loadingView; }
    // What the content area shows now.
    QWidget *currentContent() const;

Q_SIGNALS:
    void upRequested();
    void reloadRequested();
    void chooserRequested();
    void sortOptionsChosen(const FileSortOptions &options);
    void selectionChanged();
    // The entries of these two are copies: what a receiver does (enter a
    // folder, show a menu) may replace the rows meanwhile.
    void opened(const FileEntry &entry);
    void contextMenuRequested(const FileEntry &entry, const QPoint &globalPosition);
    void filesDropped(const QStringList &paths);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeNotice();
    QWidget *makeLoadingView();
    QTreeView *makeList();
    void refreshContent();
    void refreshPathLabel();
    QList<int> selectedRows() const;
    void applySelectionToView();
    void readSelectionFromView();
    std::optional<QString> currentPath() const;
    void restoreCurrentRow(const std::optional<QString> &path);

    Config m_config;
    QString m_path;
    bool m_loading = false;
    std::optional<QString> m_error;
    QSet<QString> m_selection;
    bool m_applyingSelection = false;
    std::optional<QString> m_currentToComeBack; // the keyboard's row before a reload

    ElidingLabel *m_pathLabel;
    PlainTextLabel *m_notice;
    QToolButton *m_up;
    QToolButton *m_reload;
    QToolButton *m_chooser = nullptr;
    QToolButton *m_directoryMenu = nullptr;
    FileSortMenu *m_sortMenu;
    QStackedWidget *m_content;
    QWidget *m_loadingView;
    EmptyStateView *m_errorView;
    EmptyStateView *m_emptyView;
    QTreeView *m_list;
    FileEntryModel *m_model;
};
