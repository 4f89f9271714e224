// The file manager's widgets offscreen: the panes' states, the action
// bars, the prompts, the sort menu and the directory actions, all driven
// through the real buttons, rows and dialogs. The remote side points at a
// closed loopback port, so its listing fails quickly and for real.

#include "BookmarkNamePrompt.h"
#include "DualPaneFileManagerView.h"
#include "EmptyStateView.h"
#include "EntryNames.h"
#include "FilePane.h"
#include "Files.h"
#include "FileSortMenu.h"
#include "FileSortSettings.h"
#include "FileTransferToolbar.h"
#include "LocalFileBrowser.h"
#include "LocalItemChooser.h"
#include "PaneClicks.h"
#include "PlainMessageBox.h"
#include "RemoteDirectoryBookmarkStore.h"
#include "RemoteFileBrowser.h"
#include "RemoteFileOperator.h"
#include "ShownText.h"
#include "TextEntryDialog.h"
#include "TransferQueueBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QAbstractItemModelTester>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>
#include <unistd.h>

using namespace Qt::StringLiterals;

using TestSupport::writeFile;

namespace {

ServerProfile closedPortProfile()
{
    ServerProfile p;
    p.name = u"closed"_s;
    p.host = u"127.0.0.1"_s;
    p.port = 1; // nothing listens: ssh fails at once
    p.username = u"nobody"_s;
    return p;
}

// Clicks the row of a pane that shows this name.
void clickRow(FilePane *pane, const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    clickPath(pane, pane->model()->entryAt(0).path.section(u'/', 0, -2) + u'/' + name, modifiers);
}

} // namespace

class WidgetTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void paneStates();
    void fileNameToolTipIsLiteral_data();
    void fileNameToolTipIsLiteral();
    void actionBars();
    void newFolderRenameDelete();
    void tabReachesEveryControlOfTheNamePrompt();
    void deleteKeepsLinkedFolder();
    void sortMenuTexts();
    void sortSharedBetweenViews();
    void chooserLocatesHiddenFile();
    void passwordField();
    void directoryActions();
    void bookmarkPrompt();
    void returnStaysInTheSheet();
    void escapedRowsAreRefusedAtOnce();
    void deleteConfirmationSaysWhatAndWhere_data();
    void deleteConfirmationSaysWhatAndWhere();
    void portionsKeepCurrentRowAndSelection();
    void openedEntryOutlivesTheRows();

private:
    DualPaneFileManagerView *makeView(const ServerProfile &profile = closedPortProfile(),
                                      DualPaneFileManagerView::Options options = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<RemoteDirectoryBookmarkStore> m_bookmarks;
    std::unique_ptr<FileSortSettings> m_sorting;
    QList<DualPaneFileManagerView *> m_views;
};

void WidgetTests::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_dir->path()).mkdir(u"local"_s));
    m_settings = std::make_unique<QSettings>(m_dir->filePath(u"settings.ini"_s), QSettings::IniFormat);
    m_bookmarks = std::make_unique<RemoteDirectoryBookmarkStore>(m_settings.get());
    m_sorting = std::make_unique<FileSortSettings>(m_settings.get());
}

void WidgetTests::cleanup()
{
    qDeleteAll(m_views);
    m_views.clear();
    m_sorting.reset();
    m_bookmarks.reset();
    m_settings.reset();
    m_dir.reset();
}

DualPaneFileManagerView *WidgetTests::makeView(const ServerProfile &profile, DualPaneFileManagerView::Options options)
{
    options.localFolder = m_dir->filePath(u"local"_s);
    options.bookmarks = m_bookmarks.get();
    options.sorting = m_sorting.get();
    auto *view = new DualPaneFileManagerView(profile, std::move(options));
    view->resize(980, 650);
    view->show();
    m_views << view;
    return view;
}

void WidgetTests::paneStates()
{
    auto *view = makeView();
    FilePane *remote = view->remotePane();
    // Listing, nothing read yet.
    QCOMPARE(remote->currentContent(), remote->loadingView());
    QCOMPARE(remote->pathLabel()->toolTip(), QString());
    QVERIFY(remote->pathLabel()->text().startsWith(u"正在连"_s));
    QVERIFY(!view->toolbar()->findChild<QPushButton *>(u"upload"_s)->isEnabled());
    // The closed port: the sentence, and "目录不可用" on the path line.
    QTRY_VERIFY_WITH_TIMEOUT(!view->remoteBrowser()->isLoading(), 20000);
    QCOMPARE(remote->currentContent(), remote->errorView());
    QCOMPARE(remote->errorView()->title(), u"无法读取"_s);
    QCOMPARE(remote->errorView()->detail(), u"无法读取 ~/：网络连接失败，请检查地址、端口和网络。"_s);
    QVERIFY(remote->pathLabel()->text().startsWith(u"目录不"_s));
    QVERIFY(remote->noticeLabel()->isHidden());
    // Nothing listed: the remote name actions have no folder to act in.
    QVERIFY(!view->actionButton(DualPaneFileManagerView::Side::remote, u"newFolder"_s)->isEnabled());
    // Up leaves the folder that was asked for, not for "/".
    view->remoteBrowser()->load(view->server(), std::nullopt, u"/srv/app/nope"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!view->remoteBrowser()->isLoading(), 20000);
    QTest::mouseClick(remote->upButton(), Qt::LeftButton);
    QCOMPARE(view->remoteBrowser()->requestedPath(), u"/srv/app"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!view->remoteBrowser()->isLoading(), 20000);
    QTest::mouseClick(remote->upButton(), Qt::LeftButton);
    QCOMPARE(view->remoteBrowser()->requestedPath(), u"/srv"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!view->remoteBrowser()->isLoading(), 20000);

    // The local folder is empty, then holds a file after a reload.
    FilePane *local = view->localPane();
    QCOMPARE(local->currentContent(), local->emptyView());
    QCOMPARE(local->emptyView()->title(), u"空文件夹"_s);
    QVERIFY(writeFile(m_dir->filePath(u"local/a.txt"_s), "x"));
    QTest::mouseClick(local->reloadButton(), Qt::LeftButton);
    QCOMPARE(local->currentContent(), local->list());
    // A folder that went away: the pane says why.
    view->localBrowser()->setCurrentPath(m_dir->filePath(u"gone"_s));
    view->localBrowser()->reload();
    QCOMPARE(local->currentContent(), local->errorView());
    QVERIFY(local->errorView()->detail().contains(u"不存在"_s));
}

void WidgetTests::fileNameToolTipIsLiteral_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ampersand") << u"R&D.txt"_s;
    QTest::newRow("markup") << u"<b>bold<b> <i>.txt"_s;
    QTest::newRow("entity") << u"a&amp;b.txt"_s;
    QTest::newRow("plain") << u"报告.txt"_s;
}

void WidgetTests::fileNameToolTipIsLiteral()
{
    QFETCH(QString, name);
    QVERIFY(writeFile(m_dir->filePath(u"local/"_s + name), "x"));
    FilePane *local = makeView()->localPane();
    const int row = local->model()->rowOf(m_dir->filePath(u"local/"_s + name));
    QVERIFY(row >= 0);
    const QString tip = local->model()->index(row, 0).data(Qt::ToolTipRole).toString();
    QCOMPARE(ShownText::toolTip(tip), name);
}

void WidgetTests::actionBars()
{
    QVERIFY(writeFile(m_dir->filePath(u"local/a.txt"_s), "x"));
    QVERIFY(writeFile(m_dir->filePath(u"local/b.txt"_s), "x"));
    QVERIFY(QDir(m_dir->filePath(u"local"_s)).mkdir(u"dir"_s));
    auto *view = makeView();
    FilePane *local = view->localPane();
    QPushButton *rename = view->actionButton(DualPaneFileManagerView::Side::local, u"rename"_s);
    QPushButton *remove = view->actionButton(DualPaneFileManagerView::Side::local, u"delete"_s);
    QPushButton *newFolder = view->actionButton(DualPaneFileManagerView::Side::local, u"newFolder"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!view->remoteBrowser()->isLoading(), 20000);
    QVERIFY(newFolder->isEnabled());
    QVERIFY(!rename->isEnabled());
    QVERIFY(!remove->isEnabled());

    clickRow(local, u"a.txt"_s);
    QCOMPARE(names(local->selectedEntries()), QStringList{u"a.txt"_s});
    QVERIFY(rename->isEnabled() && remove->isEnabled());
    // Ctrl+click adds, and toggles off again; Shift+click selects alone.
    clickRow(local, u"b.txt"_s, Qt::ControlModifier);
    QCOMPARE(names(local->selectedEntries()), (QStringList{u"a.txt"_s, u"b.txt"_s}));
    QVERIFY(!rename->isEnabled() && remove->isEnabled());
    clickRow(local, u"a.txt"_s, Qt::ControlModifier);
    QCOMPARE(names(local->selectedEntries()), QStringList{u"b.txt"_s});
    clickRow(local, u"dir"_s, Qt::ShiftModifier);
    QCOMPARE(names(local->selectedEntries()), QStringList{u"dir"_s});
    // The selection survives a re-sort and a reload, by path.
    m_sorting->setOptions(FileSortSettings::Side::local, {FileSortField::name, false, false});
    QCOMPARE(names(local->selectedEntries()), QStringList{u"dir"_s});
    view->localBrowser()->reload();
    QCOMPARE(names(local->selectedEntries()), QStringList{u"dir"_s});
    // Without a remote directory there is nothing to upload to.
    QVERIFY(!view->toolbar()->findChild<QPushButton *>(u"upload"_s)->isEnabled());
    // Double-click on a folder opens it and clears the selection.
    const int row = local->model()->rowOf(m_dir->filePath(u"local/dir"_s));
    QTest::mouseDClick(local->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       local->list()->visualRect(local->model()->index(row, 0)).center());
    QCOMPARE(view->localBrowser()->currentPath(), m_dir->filePath(u"local/dir"_s));
    QVERIFY(local->selectedEntries().isEmpty());
    QTest::mouseClick(local->upButton(), Qt::LeftButton);
    QCOMPARE(view->localBrowser()->currentPath(), m_dir->filePath(u"local"_s));
}

void WidgetTests::newFolderRenameDelete()
{
    QVERIFY(writeFile(m_dir->filePath(u"local/a.txt"_s), "a"));
    QVERIFY(writeFile(m_dir->filePath(u"local/taken.txt"_s), "keep"));
    auto *view = makeView();
    FilePane *local = view->localPane();

    QTest::mouseClick(view->actionButton(DualPaneFileManagerView::Side::local, u"newFolder"_s), Qt::LeftButton);
    auto *prompt = qobject_cast<TextEntryDialog *>(view->openDialog());
    QVERIFY(prompt);
    QVERIFY(prompt->field()->text().isEmpty());
    QVERIFY(!prompt->acceptButton()->isEnabled());
    QTest::keyClicks(prompt->field(), u"x/y"_s);
    QVERIFY(!prompt->acceptButton()->isEnabled());
    prompt->field()->clear();
    prompt->field()->setText(u"  新目录  "_s);
    QVERIFY(prompt->acceptButton()->isEnabled());
    QTest::mouseClick(prompt->acceptButton(), Qt::LeftButton);
    QVERIFY(QFileInfo(m_dir->filePath(u"local/新目录"_s)).isDir());
    QVERIFY(local->model()->rowOf(m_dir->filePath(u"local/新目录"_s)) >= 0);

    // Rename opens with the name; onto an existing name it is refused.
    clickRow(local, u"a.txt"_s);
    QTest::mouseClick(view->actionButton(DualPaneFileManagerView::Side::local, u"rename"_s), Qt::LeftButton);
    prompt = qobject_cast<TextEntryDialog *>(view->openDialog());
    QVERIFY(prompt);
    QCOMPARE(prompt->field()->text(), u"a.txt"_s);
    prompt->field()->setText(u"taken.txt"_s);
    QTest::mouseClick(prompt->acceptButton(), Qt::LeftButton);
    QVERIFY(view->fileOperator()->errorMessage());
    QVERIFY(view->fileOperator()->errorMessage()->contains(u"同名的项目已经存在"_s));
    QCOMPARE(QFile(m_dir->filePath(u"local/taken.txt"_s)).size(), 4);
    QCOMPARE(names(local->selectedEntries()), QStringList{u"a.txt"_s});

    // Delete two entries through the confirmation's own button.
    clickRow(local, u"taken.txt"_s, Qt::ControlModifier);
    QTest::mouseClick(view->actionButton(DualPaneFileManagerView::Side::local, u"delete"_s), Qt::LeftButton);
    auto *box = qobject_cast<PlainMessageBox *>(view->openDialog());
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"确认删除"_s);
    QCOMPARE(box->detail(), u"将删除本机上的 2 个项目：“a.txt”、“taken.txt”。\n删除后无法在 Quellmark 中撤销。"_s);
    // Return answers "取消": nothing is deleted.
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_VERIFY(!view->openDialog());
    QVERIFY(QFile::exists(m_dir->filePath(u"local/a.txt"_s)));
    QTest::mouseClick(view->actionButton(DualPaneFileManagerView::Side::local, u"delete"_s), Qt::LeftButton);
    box = qobject_cast<PlainMessageBox *>(view->openDialog());
    QVERIFY(box);
    auto *confirm = box->findChild<QPushButton *>(u"confirmDelete"_s);
    QCOMPARE(confirm->text(), u"删除所选项目"_s);
    // The refused rename's line stays through the question...
    QVERIFY(view->fileOperator()->errorMessage());
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(!QFile::exists(m_dir->filePath(u"local/a.txt"_s)));
    QVERIFY(!QFile::exists(m_dir->filePath(u"local/taken.txt"_s)));
    QVERIFY(local->selectedEntries().isEmpty());
    // ...and goes with the next local action that succeeds.
    QCOMPARE(view->fileOperator()->errorMessage(), std::nullopt);
    QVERIFY(!view->queueBar()->findChild<QWidget *>(u"errorLine"_s)->isVisibleTo(view));
}

void WidgetTests::tabReachesEveryControlOfTheNamePrompt()
{
    auto *view = makeView();
    QVERIFY(QTest::qWaitForWindowActive(view));
    QTest::mouseClick(view->actionButton(DualPaneFileManagerView::Side::local, u"newFolder"_s), Qt::LeftButton);
    auto *prompt = qobject_cast<TextEntryDialog *>(view->openDialog());
    QVERIFY(prompt);
    QVERIFY(QTest::qWaitForWindowActive(prompt));
    QTRY_COMPARE(QApplication::focusWidget(), prompt->field());
    QTest::keyClicks(prompt->field(), u"made"_s);
    // Forwards and back, the field, "取消" and "保存" each take the focus.
    QList<QWidget *> forwards, backwards;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forwards << QApplication::focusWidget();
    }
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        backwards << QApplication::focusWidget();
    }
    const QSet<QWidget *> all{prompt->field(), prompt->cancelButton(), prompt->acceptButton()};
    QCOMPARE(QSet<QWidget *>(forwards.cbegin(), forwards.cend()), all);
    QCOMPARE(QSet<QWidget *>(backwards.cbegin(), backwards.cend()), all);
    QCOMPARE(forwards.last(), prompt->field());
    // Return on a focused "取消" cancels; nothing is made.
    for (int i = 0; i < 3 && QApplication::focusWidget() != prompt->cancelButton(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), prompt->cancelButton());
    QTest::keyClick(prompt->cancelButton(), Qt::Key_Return);
    QTRY_VERIFY(!view->openDialog());
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"local/made"_s)));
}

void WidgetTests::deleteKeepsLinkedFolder()
{
    QVERIFY(QDir(m_dir->path()).mkpath(u"outside/inner"_s));
    QVERIFY(writeFile(m_dir->filePath(u"outside/inner/data"_s), "x"));
    QVERIFY(::symlink(QFile::encodeName(m_dir->filePath(u"outside"_s)).constData(),
                      QFile::encodeName(m_dir->filePath(u"local/link"_s)).constData()) == 0);
    auto *view = makeView();
    clickRow(view->localPane(), u"link"_s);
    QTest::mouseClick(view->actionButton(DualPaneFileManagerView::Side::local, u"delete"_s), Qt::LeftButton);
    auto *box = qobject_cast<QMessageBox *>(view->openDialog());
    QVERIFY(box);
    QTest::mouseClick(box->findChild<QPushButton *>(u"confirmDelete"_s), Qt::LeftButton);
    QVERIFY(!QFileInfo(m_dir->filePath(u"local/link"_s)).isSymLink());
    QVERIFY(QFile::exists(m_dir->filePath(u"outside/inner/data"_s)));
}

void WidgetTests::sortMenuTexts()
{
    FileSortMenu menu;
    QSignalSpy chosen(&menu, &FileSortMenu::optionsChosen);
    const auto texts = [&] {
        QStringList out;
        for (QAction *action : menu.sortMenu()->actions()) {
            if (!action->text().isEmpty()) // sections are separators with a text
                out << action->text();
        }
        return out;
    };
    QCOMPARE(texts(), (QStringList{u"排序依据"_s, u"文件名"_s, u"修改时间"_s, u"大小"_s, u"类型"_s, u"顺序"_s,
                                    u"升序（A → Z）"_s, u"降序（Z → A）"_s, u"文件夹优先"_s}));
    QCOMPARE(menu.toolTip(), u"按文件名升序排列"_s);
    menu.sortMenu()->actions().at(2)->trigger(); // 修改时间
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(texts().mid(6, 2), (QStringList{u"最早修改在前"_s, u"最近修改在前"_s}));
    menu.sortMenu()->actions().at(3)->trigger(); // 大小
    QCOMPARE(texts().mid(6, 2), (QStringList{u"从小到大"_s, u"从大到小"_s}));
    for (QAction *action : menu.sortMenu()->actions()) {
        if (action->text() == u"从大到小"_s)
            action->trigger();
    }
    QCOMPARE(menu.toolTip(), u"按大小降序排列"_s);
    QCOMPARE(menu.accessibleName(), u"文件排序：大小，降序"_s);
    QCOMPARE(chosen.last().first().value<FileSortOptions>().ascending, false);
}

void WidgetTests::sortSharedBetweenViews()
{
    auto *first = makeView();
    auto *second = makeView();
    for (QAction *action : first->remotePane()->sortMenu()->sortMenu()->actions()) {
        if (action->text() == u"类型"_s)
            action->trigger();
    }
    QCOMPARE(second->remotePane()->sortMenu()->options().field, FileSortField::type);
    QCOMPARE(second->remotePane()->model()->options().field, FileSortField::type);
    QCOMPARE(second->localPane()->model()->options().field, FileSortField::name);
    QCOMPARE(m_settings->value(u"remoteFileSortField"_s).toString(), u"类型"_s);
}

void WidgetTests::chooserLocatesHiddenFile()
{
    QVERIFY(QDir(m_dir->path()).mkdir(u"other"_s));
    QVERIFY(writeFile(m_dir->filePath(u"other/.hidden"_s), "12345"));
    auto *view = makeView();
    QToolButton *choose = view->localPane()->chooserButton();
    QTest::mouseClick(choose, Qt::LeftButton);
    auto *chooser = view->findChild<LocalItemChooser *>();
    QVERIFY(chooser);
    QVERIFY(!choose->isEnabled());
    QVERIFY(chooser->testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(chooser->filter().testFlag(QDir::Hidden));
    chooser->selectFile(m_dir->filePath(u"other/.hidden"_s));
    chooser->accept();
    QVERIFY(choose->isEnabled());
    QCOMPARE(view->localBrowser()->currentPath(), m_dir->filePath(u"other"_s));
    const QList<FileEntry> selected = view->localPane()->selectedEntries();
    QCOMPARE(names(selected), QStringList{u".hidden"_s});
    QCOMPARE(selected.first().size, 5);
    QVERIFY(selected.first().modificationDate.isEmpty());
}

void WidgetTests::passwordField()
{
    auto *withoutPassword = makeView();
    QVERIFY(withoutPassword->passwordField());
    QCOMPARE(withoutPassword->passwordField()->placeholderText(), u"本次 SSH 密码"_s);
    QVERIFY(!withoutPassword->effectivePassword());
    withoutPassword->passwordField()->setText(u"typed"_s);
    QCOMPARE(withoutPassword->effectivePassword(), std::optional<QString>(u"typed"_s));

    DualPaneFileManagerView::Options known;
    known.password = QString(); // an empty known password is still a password
    known.embedded = true;
    auto *embedded = makeView(closedPortProfile(), known);
    QVERIFY(!embedded->passwordField());
    QVERIFY(!embedded->closeButton());
    QCOMPARE(embedded->effectivePassword(), std::optional<QString>(QString()));
    QCOMPARE(embedded->localPane()->model()->columnCount(), 2);

    ServerProfile keyed = closedPortProfile();
    keyed.identityFile = u"/nonexistent/key"_s;
    DualPaneFileManagerView::Options withPassword;
    withPassword.password = u"unused"_s;
    auto *keyView = makeView(keyed, withPassword);
    QVERIFY(!keyView->passwordField());
    QVERIFY(!keyView->effectivePassword());
    QVERIFY(keyView->closeButton());
    QCOMPARE(keyView->localPane()->model()->columnCount(), 5);
    QSignalSpy close(keyView, &DualPaneFileManagerView::closeRequested);
    QTest::mouseClick(keyView->closeButton(), Qt::LeftButton);
    QCOMPARE(close.size(), 1);
}

void WidgetTests::directoryActions()
{
    QStringList opened;
    DualPaneFileManagerView::Options options;
    options.openDirectoryInTerminal = [&opened](const QString &path) { opened << path; };
    auto *view = makeView(closedPortProfile(), options);
    const auto actions = [&](const QString &path, bool current) {
        QMenu menu;
        view->fillDirectoryActions(&menu, path, current);
        QList<std::pair<QString, bool>> out;
        for (QAction *a : menu.actions())
            out << std::pair{a->text(), a->isEnabled()};
        return out;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!view->remoteBrowser()->isLoading(), 20000);
    auto row = actions(u"/srv/app"_s, false);
    QCOMPARE(row[0], (std::pair{u"收藏此目录…"_s, true}));
    QCOMPARE(row[1], (std::pair{u"在新终端标签中打开此目录"_s, true}));
    // A path with a line break is not usable for either.
    row = actions(u"/srv/a\nb"_s, false);
    QVERIFY(!row[0].second && !row[1].second);
    // The current directory: after a failed listing both stay off.
    row = actions(u"/srv/app"_s, true);
    QCOMPARE(row[0].first, u"收藏当前目录…"_s);
    QVERIFY(!row[0].second && !row[1].second);

    QVERIFY(m_bookmarks->save(u"应用"_s, u"/srv/app"_s, view->server().id));
    QCOMPARE(actions(u"/srv/app"_s, false)[0].first, u"重命名目录书签…"_s);
    QCOMPARE(actions(u"/srv/app/"_s, false)[0].first, u"收藏此目录…"_s);

    // The terminal action hands the path over unchanged.
    QMenu menu;
    view->fillDirectoryActions(&menu, u"/srv/it's here"_s, false);
    menu.actions().at(1)->trigger();
    QCOMPARE(opened, QStringList{u"/srv/it's here"_s});

    // Windows, or no hand-off action: the terminal entry is off.
    ServerProfile windows = closedPortProfile();
    windows.operatingSystem = ServerOperatingSystem::windows;
    auto *windowsView = makeView(windows, options);
    QMenu windowsMenu;
    windowsView->fillDirectoryActions(&windowsMenu, u"/srv"_s, false);
    QVERIFY(windowsMenu.actions().at(0)->isEnabled());
    QVERIFY(!windowsMenu.actions().at(1)->isEnabled());
    auto *noHandOff = makeView();
    QMenu plainMenu;
    noHandOff->fillDirectoryActions(&plainMenu, u"/srv"_s, false);
    QVERIFY(!plainMenu.actions().at(1)->isEnabled());

    // The menu of the current directory lists the bookmarks.
    QMenu *directoryMenu = view->remoteDirectoryMenu();
    QMetaObject::invokeMethod(directoryMenu, "aboutToShow");
    QStringList texts;
    for (QAction *a : directoryMenu->actions())
        texts << a->text();
    QVERIFY(texts.contains(u"应用 · /srv/app"_s));
    QVERIFY(texts.contains(u"移除书签"_s));
}

void WidgetTests::bookmarkPrompt()
{
    QCOMPARE(BookmarkNamePrompt::proposedName(u"/"_s), u"/"_s);
    QCOMPARE(BookmarkNamePrompt::proposedName(u"/var/log/"_s), u"log"_s);
    QCOMPARE(BookmarkNamePrompt::proposedName(u"/var/log"_s), u"log"_s);

    const QUuid profile = QUuid::createUuid();
    BookmarkNamePrompt prompt({u"/var/log"_s, u"log"_s, false},
                              [&](const QString &name) { return m_bookmarks->save(name, u"/var/log"_s, profile); });
    prompt.show();
    QCOMPARE(prompt.windowTitle(), u"收藏远程目录"_s);
    prompt.field()->setText(u"   "_s);
    QVERIFY(!prompt.saveButton()->isEnabled());
    prompt.field()->setText(u"a\tb"_s);
    QVERIFY(prompt.saveButton()->isEnabled());
    QTest::mouseClick(prompt.saveButton(), Qt::LeftButton);
    QVERIFY(prompt.isVisible());
    QCOMPARE(prompt.errorLabel()->text(), u"请输入不含控制字符的书签名称。"_s);
    QCOMPARE(prompt.field()->text(), u"a\tb"_s);
    prompt.field()->setText(u" 日志 "_s);
    QTest::mouseClick(prompt.saveButton(), Qt::LeftButton);
    QVERIFY(!prompt.isVisible());
    QCOMPARE(m_bookmarks->bookmarks(profile).first().name, u"日志"_s);
}


void WidgetTests::returnStaysInTheSheet()
{
    QVERIFY(QDir(m_dir->path()).mkpath(u"local/dir"_s));
    QVERIFY(writeFile(m_dir->filePath(u"local/dir/inner.txt"_s), "x"));
    // The window's sheet, put together as the window does it.
    QDialog sheet;
    auto *layout = new QVBoxLayout(&sheet);
    DualPaneFileManagerView::Options options;
    options.localFolder = m_dir->filePath(u"local"_s);
    options.bookmarks = m_bookmarks.get();
    options.sorting = m_sorting.get();
    auto *view = new DualPaneFileManagerView(closedPortProfile(), options, &sheet);
    layout->addWidget(view);
    connect(view, &DualPaneFileManagerView::closeRequested, &sheet, &QDialog::reject);
    QSignalSpy finished(&sheet, &QDialog::finished);
    sheet.resize(980, 650);
    sheet.open();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    for (const QPushButton *button : sheet.findChildren<QPushButton *>())
        QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->text()));

    view->passwordField()->setFocus();
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    QCOMPARE(finished.count(), 0);

    // Return on a folder row opens it; on a file row it does nothing.
    FilePane *local = view->localPane();
    clickRow(local, u"dir"_s);
    QTest::keyClick(local->list(), Qt::Key_Return);
    QCOMPARE(view->localBrowser()->currentPath(), m_dir->filePath(u"local/dir"_s));
    clickRow(local, u"inner.txt"_s);
    QTest::keyClick(local->list(), Qt::Key_Enter);
    QCOMPARE(view->localBrowser()->currentPath(), m_dir->filePath(u"local/dir"_s));
    QCOMPARE(finished.count(), 0);
    QVERIFY(sheet.isVisible());

    // Escape still closes it, as "关闭" does.
    QTest::keyClick(local->list(), Qt::Key_Escape);
    QCOMPARE(finished.count(), 1);
}

void WidgetTests::escapedRowsAreRefusedAtOnce()
{
    // A name with a line feed, and one typed to read like its escaped form.
    const QByteArray local = QFile::encodeName(m_dir->filePath(u"local"_s));
    for (const QByteArray &name : {QByteArray("a\nb"), QByteArray("a\\x0Ab")}) {
        QFile f(QFile::decodeName(local + '/' + name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    auto *view = makeView();
    FilePane *pane = view->localPane();
    QCOMPARE(pane->model()->rowCount(), 2);
    QVERIFY(pane->model()->entryAt(0).path != pane->model()->entryAt(1).path);

    // Each row is its own entry; neither can be renamed or deleted.
    for (const QString &shown : {u"a\\x0Ab"_s, u"a\\\\x0Ab"_s}) {
        clickRow(pane, shown);
        QCOMPARE(pane->selectedEntries().size(), 1);
        const FileEntry entry = pane->selectedEntries().first();
        QCOMPARE(entry.name, shown);
        QVERIFY(entry.hasEscapedName);
        for (const QString &action : {u"rename"_s, u"delete"_s}) {
            view->fileOperator()->setErrorMessage(std::nullopt);
            QTest::mouseClick(view->actionButton(DualPaneFileManagerView::Side::local, action), Qt::LeftButton);
            QVERIFY2(!view->openDialog(), qPrintable(action));
            QCOMPARE(view->fileOperator()->errorMessage(), unusableNameMessage(entry));
        }
    }
    for (const QByteArray &name : {QByteArray("a\nb"), QByteArray("a\\x0Ab")})
        QVERIFY(QFile::exists(QFile::decodeName(local + '/' + name)));

    // A remote folder row with an escaped name offers no directory action.
    QStringList opened;
    DualPaneFileManagerView::Options options;
    options.openDirectoryInTerminal = [&opened](const QString &path) { opened << path; };
    auto *remoteView = makeView(closedPortProfile(), options);
    QTRY_VERIFY_WITH_TIMEOUT(!remoteView->remoteBrowser()->isLoading(), 20000);
    FileEntry folder{u"a\\x0Ab"_s, u"/srv/a\\x0Ab"_s, true, 0, {}, {}, {}, true};
    FileEntry plain{u"plain"_s, u"/srv/plain"_s, true, 0, {}, {}, {}, false};
    FilePane *remote = remoteView->remotePane();
    remote->setError(std::nullopt); // the listing itself failed: closed port
    remote->setEntries({folder, plain});
    QCOMPARE(remote->currentContent(), remote->list());
    const auto menuOf = [&](const FileEntry &entry) -> QMenu * {
        const QRect rect = remote->list()->visualRect(remote->model()->index(remote->model()->rowOf(entry.path), 0));
        QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(),
                                remote->list()->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(remote->list()->viewport(), &event);
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    };
    for (const auto &[entry, enabled] : {std::pair{folder, false}, std::pair{plain, true}}) {
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = menuOf(entry)));
        QCOMPARE(menu->actions().size(), 2);
        for (QAction *action : menu->actions())
            QVERIFY2(action->isEnabled() == enabled, qPrintable(entry.name + action->text()));
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
    QVERIFY(opened.isEmpty());
}

void WidgetTests::deleteConfirmationSaysWhatAndWhere_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("question");
    const QString undo = u"\n删除后无法在 Quellmark 中撤销。"_s;
    QTest::newRow("one local file") << false << QStringList{u"b.txt"_s} << u"将删除本机上的“b.txt”。"_s + undo;
    QTest::newRow("one remote folder") << true << QStringList{u"d"_s} << u"将删除“closed”上的“d”。"_s + undo;
    QTest::newRow("three remote items")
        << true << QStringList{u"a.txt"_s, u"b.txt"_s, u"d"_s}
        << u"将删除“closed”上的 3 个项目：“d”、“a.txt”、“b.txt”。"_s + undo;
    QTest::newRow("five local items, three named")
        << false << QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d"_s, u"e.txt"_s}
        << u"将删除本机上的 5 个项目：“d”、“a.txt”、“b.txt” 等。"_s + undo;
}

void WidgetTests::deleteConfirmationSaysWhatAndWhere()
{
    QFETCH(bool, remote);
    QFETCH(QStringList, selected);
    QFETCH(QString, question);
    QVERIFY(QDir(m_dir->path()).mkpath(u"local/d"_s));
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"e.txt"_s})
        QVERIFY(writeFile(m_dir->filePath(u"local/"_s + name), "x"));
    auto *view = makeView();
    FilePane *pane = view->localPane();
    if (remote) {
        QTRY_VERIFY_WITH_TIMEOUT(!view->remoteBrowser()->isLoading(), 20000);
        pane = view->remotePane();
        pane->setError(std::nullopt); // the listing itself failed: closed port
        QList<FileEntry> entries;
        for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"d"_s})
            entries << FileEntry{name, u"/srv/"_s + name, name == u"d"_s, 1, {}, {}, {}, false};
        pane->setEntries(entries);
    }
    for (const QString &name : selected)
        clickRow(pane, name, Qt::ControlModifier);
    QCOMPARE(pane->selectedEntries().size(), selected.size());
    const auto side = remote ? DualPaneFileManagerView::Side::remote : DualPaneFileManagerView::Side::local;
    QTest::mouseClick(view->actionButton(side, u"delete"_s), Qt::LeftButton);
    auto *box = qobject_cast<PlainMessageBox *>(view->openDialog());
    QVERIFY(box);
    QCOMPARE(box->detail(), question);
    QCOMPARE(box->defaultButton(), box->findChild<QPushButton *>(u"cancelDelete"_s));
    QTest::mouseClick(box->findChild<QPushButton *>(u"cancelDelete"_s), Qt::LeftButton);
    QTRY_VERIFY(!view->openDialog());
    QVERIFY(QFile::exists(m_dir->filePath(u"local/a.txt"_s)));
}

// A listing comes in portions that sort in between the rows on show: the
// row the keyboard is on and the selected rows stay those entries, a new
// row whose path was selected (a reload coming back) is selected, and the
// model says every insertion as Qt's views expect. A reload and another
// order keep the keyboard's row too.
void WidgetTests::portionsKeepCurrentRowAndSelection()
{
    const auto entry = [](const QString &name, bool isDirectory = false) {
        return FileEntry{name, u"/srv/"_s + name, isDirectory, 1, {}, {}, {}, false};
    };
    const auto names = [](const QList<FileEntry> &entries) {
        QStringList result;
        for (const FileEntry &e : entries)
            result << e.name;
        return result;
    };
    FilePane pane({u"远程"_s, true, true, false});
    pane.resize(480, 600);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setEntries({entry(u"b"_s), entry(u"d"_s), entry(u"f"_s), entry(u"h"_s), entry(u"j"_s)});
    QAbstractItemModelTester tester(pane.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    clickPath(&pane, u"/srv/d"_s);
    clickPath(&pane, u"/srv/h"_s, Qt::ControlModifier);
    pane.setSelectedPaths(pane.selectedPaths() + QSet<QString>{u"/srv/e"_s});
    QCOMPARE(names(pane.selectedEntries()), (QStringList{u"d"_s, u"h"_s}));

    QSignalSpy selectionChanged(&pane, &FilePane::selectionChanged);
    for (const QList<FileEntry> &portion : {QList<FileEntry>{entry(u"a"_s), entry(u"e"_s), entry(u"i"_s)},
                                            QList<FileEntry>{entry(u"k"_s), entry(u"c"_s), entry(u"g"_s)},
                                            QList<FileEntry>{entry(u"z"_s, true)}}) {
        pane.addEntries(portion);
        QCOMPARE(pane.model()->entryAt(pane.list()->currentIndex().row()).name, u"h"_s);
    }
    QStringList rows;
    for (int row = 0; row < pane.model()->rowCount(); ++row)
        rows << pane.model()->entryAt(row).name;
    QCOMPARE(rows, (QStringList{u"z"_s, u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s, u"i"_s,
                                u"j"_s, u"k"_s}));
    QCOMPARE(names(pane.selectedEntries()), (QStringList{u"d"_s, u"e"_s, u"h"_s}));
    QCOMPARE(pane.list()->selectionModel()->selectedRows().size(), 3);
    QCOMPARE(selectionChanged.size(), 0);
    // The keyboard goes on from the same row.
    QTest::keyClick(pane.list(), Qt::Key_Down);
    QCOMPARE(pane.model()->entryAt(pane.list()->currentIndex().row()).name, u"i"_s);
    QCOMPARE(names(pane.selectedEntries()), (QStringList{u"i"_s}));

    // A reload puts every row anew, and so does another order: the
    // keyboard stays on the same entry.
    QList<FileEntry> reloaded;
    for (const QString &name : {u"k"_s, u"i"_s, u"a"_s, u"new"_s})
        reloaded << entry(name);
    pane.setEntries(reloaded);
    QCOMPARE(pane.model()->entryAt(pane.list()->currentIndex().row()).name, u"i"_s);
    pane.setSortOptions({FileSortField::name, false, true});
    QCOMPARE(pane.model()->entryAt(0).name, u"new"_s);
    QCOMPARE(pane.model()->entryAt(pane.list()->currentIndex().row()).name, u"i"_s);
    QTest::keyClick(pane.list(), Qt::Key_Down);
    QCOMPARE(pane.model()->entryAt(pane.list()->currentIndex().row()).name, u"a"_s);
    // A reload that empties the list and lists again: back on the same
    // entry once its row comes.
    pane.setEntries({});
    pane.addEntries({entry(u"k"_s), entry(u"b"_s)});
    pane.addEntries({entry(u"a"_s), entry(u"c"_s)});
    QCOMPARE(pane.model()->entryAt(pane.list()->currentIndex().row()).name, u"a"_s);
    QCOMPARE(names(pane.selectedEntries()), (QStringList{u"a"_s}));
    // Unless the user moved it meanwhile.
    pane.setEntries({});
    pane.addEntries({entry(u"k"_s), entry(u"b"_s)});
    QTest::keyClick(pane.list(), Qt::Key_End); // names descending: k, b
    QCOMPARE(pane.model()->entryAt(pane.list()->currentIndex().row()).name, u"b"_s);
    pane.addEntries({entry(u"a"_s)});
    QCOMPARE(pane.model()->entryAt(pane.list()->currentIndex().row()).name, u"b"_s);
}

// Entering a folder replaces the rows while the entry that was opened is
// still being read (its path starts the next listing).
void WidgetTests::openedEntryOutlivesTheRows()
{
    FilePane pane({u"远程"_s, true, true, false});
    pane.resize(480, 300);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.addEntries({FileEntry{u"logs"_s, u"/srv/logs"_s, true, 0, {}, {}, {}, false}});
    QStringList opened;
    connect(&pane, &FilePane::opened, &pane, [&](const FileEntry &entry) {
        pane.setEntries({});
        opened << entry.path;
    });
    clickPath(&pane, u"/srv/logs"_s);
    QTest::keyClick(pane.list(), Qt::Key_Return);
    QCOMPARE(opened, QStringList{u"/srv/logs"_s});
}

QTEST_MAIN(WidgetTests)
#include "WidgetTests.moc"
