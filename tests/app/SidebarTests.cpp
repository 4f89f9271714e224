// The server sidebar: which servers are listed, in which order and
// sections, the empty states, the rows' actions and menus, the group
// dialogs and the import of an OpenSSH configuration.

#include "FakeKeychain.h"
#include "DialogPresenter.h"
#include "ServerListOrder.h"
#include "ServerRow.h"
#include "ServerSidebar.h"
#include "ServerStore.h"
#include "SidebarServerFilter.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

ServerProfile profile(const QString &name, const QString &group = QString::fromUtf16(defaultServerGroup))
{
    ServerProfile p;
    p.name = name;
    p.host = u"10.0.0.1"_s;
    p.username = u"root"_s;
    p.group = group;
    return p;
}

QStringList names(const QList<ServerProfile> &servers)
{
    QStringList list;
    for (const ServerProfile &p : servers)
        list << p.name;
    return list;
}

QAction *action(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

QPushButton *button(QDialog *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

class SidebarTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void filterIncludes_data();
    void filterIncludes();
    void ordersFavouritesFirstThenNaturalNames();
    void sectionsFollowGroupsAndFiltering();
    void newTabMenuSections();

    void emptyStates();
    void clearingTheFilterRestoresEverything();
    void rowsSelectAndOpen();
    void rowMenuFollowsLoadingAndDeletes();
    void rowShowsConnectionMarks();
    void groupDeletionIsGuarded();
    void newGroupTrimsAndRefusesBlank();
    void renameGroupMovesServers();
    void deletingAnEmptyGroupThroughTheWindow();
    void groupDialogKeys_data();
    void groupDialogKeys();
    void importsOpenSSHConfiguration();
    void editButtonFollowsSelection();
    void keyboardReachesAndMovesThroughTheRows();
    void keyboardOpensRowsAndTheirMenu();
    void selectedRowIsAnnounced();
    void escapeEmptiesTheSearch();
    void clearingByKeyboardStartsTheFiltersOver();
    void focusShowsWhenTheSelectionIsFilteredAway();

private:
    ServerStore *makeStore();
    // The sidebar's dialogs shown by a real presenter over a window.
    struct Shown {
        std::unique_ptr<QMainWindow> window;
        ServerSidebar *sidebar;
        DialogPresenter *presenter;
    };
    Shown showInWindow(ServerStore *store);
    ServerSidebar *makeSidebar(ServerStore *store);
    // Two groups of servers, none selected: the rows stand as a, b | c, d.
    ServerStore *twoGroups();

    std::unique_ptr<QTemporaryDir> m_dir;
    FakeKeychain m_keychain;
    QList<ServerProfile> m_newTabRequests;
    QList<ServerProfile> m_connects;
    QList<ServerProfile> m_edits;
    std::optional<QUuid> m_loadingID;
    std::optional<QUuid> m_activeID;
};

void SidebarTests::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_newTabRequests.clear();
    m_connects.clear();
    m_edits.clear();
    m_loadingID.reset();
    m_activeID.reset();
}

void SidebarTests::cleanup() { m_dir.reset(); }

ServerStore *SidebarTests::makeStore()
{
    return new ServerStore(m_dir->filePath(u"servers.json"_s), &m_keychain, this);
}

ServerSidebar *SidebarTests::makeSidebar(ServerStore *store)
{
    SidebarActions actions;
    actions.connectServer = [this](const ServerProfile &p) { m_connects << p; };
    actions.requestNewTab = [this](const ServerProfile &p) { m_newTabRequests << p; };
    actions.edit = [this](const ServerProfile &p) { m_edits << p; };
    actions.loadingMessage = [this](const ServerProfile &p) -> std::optional<QString> {
        if (m_loadingID == p.id)
            return u"正在连接…"_s;
        return std::nullopt;
    };
    actions.active = [this](const ServerProfile &p) { return m_activeID == p.id; };
    auto *sidebar = new ServerSidebar(store, actions);
    sidebar->resize(280, 600);
    return sidebar;
}

SidebarTests::Shown SidebarTests::showInWindow(ServerStore *store)
{
    Shown shown;
    shown.window = std::make_unique<QMainWindow>();
    shown.sidebar = makeSidebar(store);
    shown.window->setCentralWidget(shown.sidebar);
    shown.presenter = new DialogPresenter(shown.window.get());
    for (const ViewDialog &dialog : shown.sidebar->dialogs())
        shown.presenter->addDialog({dialog.name, dialog.key, dialog.make, dialog.clear});
    connect(shown.sidebar, &ServerSidebar::dialogStateChanged, shown.presenter, &DialogPresenter::update);
    shown.window->show();
    return shown;
}

void SidebarTests::filterIncludes_data()
{
    QTest::addColumn<SidebarServerFilter>("filter");
    QTest::addColumn<ServerProfile>("server");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("included");

    ServerProfile web = profile(u"prod-web-1"_s, u"Web"_s);
    web.port = 2201;
    ServerProfile telnet = profile(u"switch"_s);
    telnet.connectionProtocol = ConnectionProtocol::telnet;
    ServerProfile rdp = profile(u"desk"_s);
    rdp.connectionProtocol = ConnectionProtocol::rdp;
    ServerProfile keyed = profile(u"keyed"_s);
    keyed.identityFile = u"/home/u/.ssh/id_ed25519"_s;
    ServerProfile blankKey = profile(u"blank"_s);
    blankKey.identityFile = u"  \n"_s;
    ServerProfile production = profile(u"db"_s);
    production.environment = ServerEnvironment::production;
    ServerProfile aliased = profile(u"x"_s);
    aliased.tabAlias = u"Gateway"_s;
    aliased.username = u"deploy"_s;

    QTest::newRow("padded search, case ignored") << SidebarServerFilter::all << web << u" Web "_s << true;
    QTest::newRow("group is not searched") << SidebarServerFilter::all << profile(u"a"_s, u"Web"_s) << u"web"_s << false;
    QTest::newRow("port is not searched") << SidebarServerFilter::all << web << u"2201"_s << false;
    QTest::newRow("host is searched") << SidebarServerFilter::all << web << u"10.0.0"_s << true;
    QTest::newRow("user name is searched") << SidebarServerFilter::all << aliased << u"DEPLOY"_s << true;
    QTest::newRow("tab alias is searched") << SidebarServerFilter::all << aliased << u"gate"_s << true;
    QTest::newRow("not split at spaces") << SidebarServerFilter::all << web << u"prod 1"_s << false;
    QTest::newRow("blank search passes") << SidebarServerFilter::all << web << u" \n\t"_s << true;
    QTest::newRow("environment label") << SidebarServerFilter::all << production << u"生产"_s << true;
    QTest::newRow("unmarked label") << SidebarServerFilter::all << web << u"未标记"_s << true;
    QTest::newRow("unmarked misses marked") << SidebarServerFilter::all << production << u"未标记"_s << false;
    QTest::newRow("ssh hides telnet") << SidebarServerFilter::ssh << telnet << QString() << false;
    QTest::newRow("ssh hides rdp") << SidebarServerFilter::ssh << rdp << QString() << false;
    QTest::newRow("rdp shows rdp") << SidebarServerFilter::rdp << rdp << QString() << true;
    QTest::newRow("key shows keyed ssh") << SidebarServerFilter::privateKey << keyed << QString() << true;
    QTest::newRow("key hides blank key path") << SidebarServerFilter::privateKey << blankKey << QString() << false;
    QTest::newRow("telnet only under all") << SidebarServerFilter::all << telnet << QString() << true;
    QTest::newRow("kind fails before search") << SidebarServerFilter::rdp << web << u"web"_s << false;
}

void SidebarTests::filterIncludes()
{
    QFETCH(SidebarServerFilter, filter);
    QFETCH(ServerProfile, server);
    QFETCH(QString, search);
    QFETCH(bool, included);
    QCOMPARE(SidebarServerFilters::includes(filter, server, search), included);
}

void SidebarTests::ordersFavouritesFirstThenNaturalNames()
{
    ServerProfile zeta = profile(u"zeta"_s);
    zeta.isFavorite = true;
    ServerProfile first = profile(u"same"_s);
    ServerProfile second = profile(u"Same"_s);
    const QList<ServerProfile> servers{profile(u"web10"_s), profile(u"alpha"_s), first, zeta,
                                       profile(u"web2"_s), second};
    QCOMPARE(names(ServerListOrder::sidebarSorted(servers)),
             (QStringList{u"zeta"_s, u"alpha"_s, u"same"_s, u"Same"_s, u"web2"_s, u"web10"_s}));
    QCOMPARE(names(ServerListOrder::newTabMenuSorted(servers)),
             (QStringList{u"alpha"_s, u"same"_s, u"Same"_s, u"web2"_s, u"web10"_s, u"zeta"_s}));
    // Equal names keep the order they were added in, both ways round.
    const QList<ServerProfile> reversed{second, first};
    QCOMPARE(names(ServerListOrder::sidebarSorted(reversed)), (QStringList{u"Same"_s, u"same"_s}));
}

void SidebarTests::sectionsFollowGroupsAndFiltering()
{
    const QStringList groups{u"A"_s, u"B"_s, u"Empty"_s};
    ServerProfile rdp = profile(u"desk"_s, u"B"_s);
    rdp.connectionProtocol = ConnectionProtocol::rdp;
    const QList<ServerProfile> servers{profile(u"a1"_s, u"A"_s), rdp, profile(u"stray"_s, u"A "_s),
                                       profile(u"lost"_s, u"Nowhere"_s)};

    auto sectionNames = [](const QList<ServerListOrder::Section> &sections) {
        QStringList list;
        for (const auto &s : sections)
            list << s.group + u':' + names(s.servers).join(u',');
        return list;
    };
    // Unfiltered (a blank search does not count): every group, empty ones too;
    // a group text with a trailing space or an unknown group is nowhere.
    QCOMPARE(sectionNames(ServerListOrder::sidebarSections(servers, groups, SidebarServerFilter::all, u"  "_s)),
             (QStringList{u"A:a1"_s, u"B:desk"_s, u"Empty:"_s}));
    QCOMPARE(sectionNames(ServerListOrder::sidebarSections(servers, groups, SidebarServerFilter::rdp, QString())),
             (QStringList{u"B:desk"_s}));
    QCOMPARE(sectionNames(ServerListOrder::sidebarSections(servers, groups, SidebarServerFilter::all, u"a1"_s)),
             (QStringList{u"A:a1"_s}));
    // The exact text, trailing space included, is a group of its own.
    QCOMPARE(sectionNames(ServerListOrder::sidebarSections(servers, {u"A "_s}, SidebarServerFilter::all, QString())),
             (QStringList{u"A :stray"_s}));
}

void SidebarTests::newTabMenuSections()
{
    ServerProfile fav = profile(u"zeta"_s, u"A"_s);
    fav.isFavorite = true;
    const QList<ServerProfile> servers{fav, profile(u"alpha"_s, u"A"_s), profile(u"solo"_s, u"C"_s)};
    const QList<ServerListOrder::Section> sections =
        ServerListOrder::newTabMenuSections(servers, {u"A"_s, u"B"_s, u"C"_s});
    QCOMPARE(sections.size(), 2);
    QCOMPARE(sections[0].group, u"A"_s);
    QCOMPARE(names(sections[0].servers), (QStringList{u"alpha"_s, u"zeta"_s}));
    QCOMPARE(sections[1].group, u"C"_s);
}

void SidebarTests::emptyStates()
{
    ServerStore *store = makeStore();
    std::unique_ptr<ServerSidebar> sidebar(makeSidebar(store));
    QCOMPARE(sidebar->emptyStateTitle(), std::optional<QString>(u"还没有服务器"_s));
    QCOMPARE(sidebar->sections().size(), 1);
    QVERIFY(sidebar->sections()[0].servers.isEmpty());
    QVERIFY(sidebar->findChild<QWidget *>(u"emptyState"_s)->isVisibleTo(sidebar.get()));

    store->addGroup(u"第二组"_s);
    QCOMPARE(sidebar->emptyStateTitle(), std::nullopt);
    QCOMPARE(sidebar->sections().size(), 2);
    QVERIFY(!sidebar->findChild<QWidget *>(u"emptyState"_s)->isVisibleTo(sidebar.get()));
}

void SidebarTests::clearingTheFilterRestoresEverything()
{
    ServerStore *store = makeStore();
    QVERIFY(store->save(profile(u"web"_s)));
    std::unique_ptr<ServerSidebar> sidebar(makeSidebar(store));
    sidebar->setServerSearch(u"web"_s);
    sidebar->setServerFilter(SidebarServerFilter::rdp);
    QVERIFY(sidebar->sections().isEmpty());
    QCOMPARE(sidebar->emptyStateTitle(), std::optional<QString>(u"没有匹配的服务器"_s));

    QAbstractButton *clear = nullptr;
    for (QAbstractButton *b : sidebar->findChildren<QAbstractButton *>()) {
        if (b->text() == u"清除筛选和搜索"_s)
            clear = b;
    }
    QVERIFY(clear && clear->isVisibleTo(sidebar.get()));
    clear->click();
    QCOMPARE(sidebar->serverFilter(), SidebarServerFilter::all);
    QCOMPARE(sidebar->serverSearch(), QString());
    QCOMPARE(sidebar->findChild<QLineEdit *>(u"serverSearch"_s)->text(), QString());
    QCOMPARE(sidebar->sections().size(), 1);
    QCOMPARE(sidebar->emptyStateTitle(), std::nullopt);
}

void SidebarTests::rowsSelectAndOpen()
{
    ServerStore *store = makeStore();
    const ServerProfile a = profile(u"a"_s);
    const ServerProfile b = profile(u"b"_s);
    QVERIFY(store->save(a));
    QVERIFY(store->save(b));
    std::unique_ptr<ServerSidebar> sidebar(makeSidebar(store));
    sidebar->show();
    QVERIFY(QTest::qWaitForWindowExposed(sidebar.get()));

    ServerRow *rowA = sidebar->row(a.id);
    QVERIFY(rowA);
    QTest::mouseClick(rowA, Qt::LeftButton);
    QCOMPARE(store->selectedServerID(), std::optional<QUuid>(a.id));
    QVERIFY(rowA->isSelected());
    QVERIFY(!sidebar->row(b.id)->isSelected());

    QTest::mouseDClick(sidebar->row(b.id), Qt::LeftButton);
    QCOMPARE(store->selectedServerID(), std::optional<QUuid>(b.id));
    QCOMPARE(m_newTabRequests.size(), 1);
    QCOMPARE(m_newTabRequests[0].id, b.id);
}

void SidebarTests::rowMenuFollowsLoadingAndDeletes()
{
    ServerStore *store = makeStore();
    ServerProfile fav = profile(u"fav"_s);
    fav.isFavorite = true;
    QVERIFY(store->save(fav));
    std::unique_ptr<ServerSidebar> sidebar(makeSidebar(store));

    std::unique_ptr<QMenu> menu(sidebar->rowMenu(fav));
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? u"-"_s : a->text());
    QCOMPARE(texts, (QStringList{u"连接"_s, u"新建连接标签"_s, u"编辑"_s, u"取消收藏"_s, u"-"_s, u"删除"_s}));
    QVERIFY(action(menu.get(), u"连接"_s)->isEnabled());
    action(menu.get(), u"连接"_s)->trigger();
    QCOMPARE(m_connects.size(), 1);

    m_loadingID = fav.id;
    menu.reset(sidebar->rowMenu(fav));
    QVERIFY(!action(menu.get(), u"连接"_s)->isEnabled());
    QVERIFY(!action(menu.get(), u"新建连接标签"_s)->isEnabled());
    QVERIFY(action(menu.get(), u"编辑"_s)->isEnabled());

    action(menu.get(), u"取消收藏"_s)->trigger();
    QVERIFY(!store->servers()[0].isFavorite);
    action(menu.get(), u"删除"_s)->trigger();
    QVERIFY(store->servers().isEmpty());
    QCOMPARE(sidebar->row(fav.id), nullptr);
}

void SidebarTests::rowShowsConnectionMarks()
{
    ServerStore *store = makeStore();
    const ServerProfile server = profile(u"web"_s);
    QVERIFY(store->save(server));
    std::unique_ptr<ServerSidebar> sidebar(makeSidebar(store));
    ServerRow *row = sidebar->row(server.id);
    QCOMPARE(row->detailText(), server.subtitle());
    QVERIFY(!row->showsSpinner());

    m_loadingID = server.id;
    sidebar->refreshRowStates();
    QVERIFY(row->showsSpinner());
    QCOMPARE(row->detailText(), u"正在连接…"_s);

    m_loadingID.reset();
    m_activeID = server.id;
    sidebar->refreshRowStates();
    QVERIFY(!row->showsSpinner());
    QVERIFY(row->isActive());
    QCOMPARE(row->detailText(), server.subtitle());
    QVERIFY(!row->showsFavorite());
}

void SidebarTests::groupDeletionIsGuarded()
{
    ServerStore *store = makeStore();
    std::unique_ptr<ServerSidebar> sidebar(makeSidebar(store));
    const QString only = QString::fromUtf16(defaultServerGroup);
    std::unique_ptr<QMenu> menu(sidebar->groupMenu(only));
    QVERIFY(!action(menu.get(), u"删除空分组"_s)->isEnabled());

    store->addGroup(u"Ops"_s);
    QVERIFY(store->save(profile(u"web"_s, u"Ops"_s)));
    // Hidden by the filter, the server still keeps its group.
    sidebar->setServerFilter(SidebarServerFilter::rdp);
    menu.reset(sidebar->groupMenu(u"Ops"_s));
    QVERIFY(!action(menu.get(), u"删除空分组"_s)->isEnabled());
    menu.reset(sidebar->groupMenu(only));
    QVERIFY(action(menu.get(), u"删除空分组"_s)->isEnabled());

    // A confirmed deletion the store refuses by then keeps the group and says why.
    sidebar->presentDeleteGroup(u"Ops"_s);
    const ViewDialog confirm = sidebar->dialogs()[2];
    QCOMPARE(confirm.key(), std::optional<QString>(u"Ops"_s));
    std::unique_ptr<QDialog> box(confirm.make(sidebar.get()));
    QCOMPARE(static_cast<QMessageBox *>(box.get())->informativeText(), u"分组中的服务器不会被自动删除。"_s);
    button(box.get(), u"删除空分组"_s)->click();
    confirm.clear();
    QVERIFY(store->groups().contains(u"Ops"_s));
    QCOMPARE(store->lastError(), std::optional<QString>(u"只能删除空分组，请先把服务器移动到其他分组。"_s));
    QCOMPARE(sidebar->groupPendingDeletion(), std::nullopt);

    // An empty group goes.
    sidebar->presentDeleteGroup(only);
    box.reset(confirm.make(sidebar.get()));
    button(box.get(), u"删除空分组"_s)->click();
    confirm.clear();
    QCOMPARE(store->groups(), QStringList{u"Ops"_s});
}

void SidebarTests::newGroupTrimsAndRefusesBlank()
{
    ServerStore *store = makeStore();
    std::unique_ptr<ServerSidebar> sidebar(makeSidebar(store));
    const ViewDialog alert = sidebar->dialogs()[0];
    QCOMPARE(alert.key(), std::nullopt);
    sidebar->presentNewGroup();
    QVERIFY(alert.key());
    std::unique_ptr<QDialog> dialog(alert.make(sidebar.get()));
    auto *field = dialog->findChild<QLineEdit *>();
    QCOMPARE(field->placeholderText(), u"分组名称"_s);
    QPushButton *create = button(dialog.get(), u"创建"_s);
    QVERIFY(!create->isEnabled());
    field->setText(u"  \t"_s);
    QVERIFY(!create->isEnabled());
    field->setText(u"  运维  "_s);
    QVERIFY(create->isEnabled());
    create->click();
    alert.clear();
    QVERIFY(store->groups().contains(u"运维"_s));
    QVERIFY(!sidebar->isPresentingGroupEditor());
    QCOMPARE(sidebar->newGroupName(), QString());
}

void SidebarTests::renameGroupMovesServers()
{
    ServerStore *store = makeStore();
    QVERIFY(store->save(profile(u"web"_s)));
    std::unique_ptr<ServerSidebar> sidebar(makeSidebar(store));
    const QString old = QString::fromUtf16(defaultServerGroup);
    std::unique_ptr<QMenu> menu(sidebar->groupMenu(old));
    action(menu.get(), u"重命名"_s)->trigger();
    QCOMPARE(sidebar->groupBeingRenamed(), std::optional<QString>(old));
    const ViewDialog alert = sidebar->dialogs()[1];
    std::unique_ptr<QDialog> dialog(alert.make(sidebar.get()));
    auto *field = dialog->findChild<QLineEdit *>();
    QCOMPARE(field->text(), old);
    field->setText(u"生产环境"_s);
    button(dialog.get(), u"保存"_s)->click();
    alert.clear();
    QCOMPARE(store->groups(), QStringList{u"生产环境"_s});
    QCOMPARE(store->servers()[0].group, u"生产环境"_s);
    QCOMPARE(sidebar->groupBeingRenamed(), std::nullopt);
}

void SidebarTests::deletingAnEmptyGroupThroughTheWindow()
{
    ServerStore *store = makeStore();
    store->addGroup(u"Ops"_s);
    QFile::remove(store->groupsPath());
    Shown shown = showInWindow(store);
    QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));

    // "取消" is the default: Return on the box keeps the group.
    shown.sidebar->presentDeleteGroup(u"Ops"_s);
    auto *box = qobject_cast<QMessageBox *>(shown.presenter->currentDialog());
    QVERIFY(box);
    QVERIFY(box->defaultButton());
    QCOMPARE(box->defaultButton()->text(), u"取消"_s);
    QCOMPARE(box->escapeButton(), box->defaultButton());
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(shown.presenter->currentDialog(), nullptr);
    QVERIFY(store->groups().contains(u"Ops"_s));
    QVERIFY(!QFile::exists(store->groupsPath()));

    // The real button, as the user clicks it: the group goes and the file says so.
    shown.sidebar->presentDeleteGroup(u"Ops"_s);
    box = qobject_cast<QMessageBox *>(shown.presenter->currentDialog());
    QVERIFY(box);
    QTest::mouseClick(button(box, u"删除空分组"_s), Qt::LeftButton);
    QCOMPARE(shown.presenter->currentDialog(), nullptr);
    QCOMPARE(store->groups(), QStringList{QString::fromUtf16(defaultServerGroup)});
    QVERIFY(QFile::exists(store->groupsPath()));
    ServerStore reread(m_dir->filePath(u"servers.json"_s), &m_keychain);
    QCOMPARE(reread.groups(), QStringList{QString::fromUtf16(defaultServerGroup)});
    QCOMPARE(store->lastError(), std::nullopt);
    QCOMPARE(shown.sidebar->groupPendingDeletion(), std::nullopt);
}

void SidebarTests::groupDialogKeys_data()
{
    QTest::addColumn<bool>("rename");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("groups");
    const QString mine = QString::fromUtf16(defaultServerGroup);
    QTest::newRow("新建分组, Return") << false << int(Qt::Key_Return) << QStringList{mine, u"运维"_s};
    QTest::newRow("新建分组, Escape") << false << int(Qt::Key_Escape) << QStringList{mine};
    QTest::newRow("重命名分组, Return") << true << int(Qt::Key_Return) << QStringList{u"运维"_s};
    QTest::newRow("重命名分组, Escape") << true << int(Qt::Key_Escape) << QStringList{mine};
}

// Typed into the field as shown by the window: Return confirms, Escape cancels.
void SidebarTests::groupDialogKeys()
{
    QFETCH(bool, rename);
    QFETCH(int, key);
    QFETCH(QStringList, groups);
    ServerStore *store = makeStore();
    Shown shown = showInWindow(store);
    QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
    if (rename)
        shown.sidebar->presentRenameGroup(QString::fromUtf16(defaultServerGroup));
    else
        shown.sidebar->presentNewGroup();
    QDialog *dialog = shown.presenter->currentDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto *field = dialog->findChild<QLineEdit *>();
    field->setFocus();
    QTest::keyClicks(field, u"ops"_s);
    field->setText(u"运维"_s);
    QTest::keyClick(field, Qt::Key(key));
    QCOMPARE(shown.presenter->currentDialog(), nullptr);
    QCOMPARE(store->groups(), groups);
}

void SidebarTests::importsOpenSSHConfiguration()
{
    ServerStore *store = makeStore();
    std::unique_ptr<ServerSidebar> sidebar(makeSidebar(store));
    const QString path = m_dir->filePath(u"config"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Host web1\n  HostName 10.0.0.1\n  User alice\n"
               "Host web2\n  HostName 10.0.0.2\n"
               "Host db\n  HostName 10.0.0.3\n  Port 2222\n"
               "Host *\n  User root\n"
               "Host bad\n  User=-oProxyCommand=x\n");
    file.close();

    sidebar->importSSHConfigFile(path);
    // Each skipped host is named with its own reason, not all blamed on
    // wildcards.
    QCOMPARE(store->lastError(),
             std::optional<QString>(u"已成功导入 3 台服务器。\n\n跳过了 2 个 Host：\n· *：含通配符的 Host 不会导入。"
                                    "\n· bad：用户名不能以 - 开头，也不能包含空白、控制字符、引号、反引号或 $ ; & | < > ( ) { } * ? ! # % : , 这些字符。"_s));
    QVERIFY(store->groups().contains(u"SSH Config"_s));
    bool listed = false;
    for (const auto &section : sidebar->sections())
        listed = listed || (section.group == u"SSH Config"_s && section.servers.size() == 3);
    QVERIFY(listed);

    store->setLastError(std::nullopt);
    sidebar->importSSHConfigFile(path);
    const QString again = store->lastError().value_or(QString());
    QVERIFY2(again.startsWith(u"没有发现可导入的新服务器。通配符 Host 会被跳过。\n\n跳过了 5 个 Host：\n· *："_s), qPrintable(again));
    QVERIFY2(again.endsWith(u"\n· web1：已有主机、端口和用户名都相同的服务器。\n· web2：已有主机、端口和用户名都相同的服务器。"
                            "\n· db：已有主机、端口和用户名都相同的服务器。"_s),
             qPrintable(again));

    // A cancelled panel changes nothing and says nothing.
    store->setLastError(std::nullopt);
    SidebarActions cancelling;
    cancelling.chooseSSHConfig = [](QWidget *) { return std::nullopt; };
    ServerSidebar quiet(store, cancelling);
    quiet.importSSHConfig();
    QCOMPARE(store->lastError(), std::nullopt);
    QCOMPARE(store->servers().size(), 3);
}

void SidebarTests::editButtonFollowsSelection()
{
    ServerStore *store = makeStore();
    std::unique_ptr<ServerSidebar> sidebar(makeSidebar(store));
    auto *edit = sidebar->findChild<QToolButton *>(u"editServer"_s);
    QVERIFY(!edit->isEnabled());
    const ServerProfile web = profile(u"web"_s);
    QVERIFY(store->save(web)); // saving selects it
    QVERIFY(edit->isEnabled());
    sidebar->setServerFilter(SidebarServerFilter::rdp);
    QVERIFY(edit->isEnabled());
    edit->click();
    QCOMPARE(m_edits.size(), 1);
    QCOMPARE(m_edits[0].id, web.id);
    store->setSelectedServerID(QUuid::createUuid());
    QVERIFY(!edit->isEnabled());
}

ServerStore *SidebarTests::twoGroups()
{
    ServerStore *store = makeStore();
    store->addGroup(u"生产"_s);
    for (const ServerProfile &p : {profile(u"a"_s), profile(u"b"_s), profile(u"c"_s, u"生产"_s),
                                   profile(u"d"_s, u"生产"_s)})
        [&] { QVERIFY(store->save(p)); }();
    store->setSelectedServerID(std::nullopt);
    return store;
}

namespace {

QString selectedName(ServerStore *store)
{
    const std::optional<ServerProfile> selected = store->selectedServer();
    return selected ? selected->name : u"<none>"_s;
}

// Tabs from the search field until the focus is on target; how many it took.
int tabsTo(QWidget *target, int limit = 20)
{
    for (int i = 1; i <= limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == target)
            return i;
    }
    return -1;
}

} // namespace

void SidebarTests::keyboardReachesAndMovesThroughTheRows()
{
    ServerStore *store = twoGroups();
    Shown shown = showInWindow(store);
    QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
    ServerSidebar *sidebar = shown.sidebar;
    auto *search = sidebar->findChild<QLineEdit *>(u"serverSearch"_s);
    search->setFocus();
    QWidget *list = sidebar->rowList();
    // Past the search field and the four filter buttons.
    QVERIFY(tabsTo(list) > 0);
    QCOMPARE(selectedName(store), u"<none>"_s);

    // Down and Up walk the rows as they stand, across the group boundary,
    // and stop at the ends.
    const QList<std::pair<Qt::Key, QString>> steps{
        {Qt::Key_Down, u"a"_s}, {Qt::Key_Down, u"b"_s}, {Qt::Key_Down, u"c"_s}, {Qt::Key_Down, u"d"_s},
        {Qt::Key_Down, u"d"_s}, {Qt::Key_Home, u"a"_s}, {Qt::Key_Up, u"a"_s},   {Qt::Key_End, u"d"_s},
        {Qt::Key_Up, u"c"_s},   {Qt::Key_Up, u"b"_s},
    };
    for (const auto &[key, expected] : steps) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QCOMPARE(selectedName(store), expected);
        QCOMPARE(QApplication::focusWidget(), list);
    }
    ServerRow *b = sidebar->row(store->selectedServer()->id);
    QVERIFY(b->isSelected() && b->isListFocused());

    // A click puts the keyboard on the list, from the clicked row on.
    search->setFocus();
    QVERIFY(!b->isListFocused());
    ServerRow *c = nullptr;
    for (const ServerProfile &p : store->servers()) {
        if (p.name == u"c"_s)
            c = sidebar->row(p.id);
    }
    QTest::mouseClick(c, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(selectedName(store), u"d"_s);

    // A filter lists fewer rows: the keys move over those that stand.
    sidebar->setServerSearch(u"b"_s);
    QCOMPARE(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(selectedName(store), u"b"_s);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(selectedName(store), u"b"_s);

    // A list with no rows takes the keys and does nothing.
    sidebar->setServerSearch(u"nothing"_s);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(selectedName(store), u"b"_s);
    QVERIFY(m_newTabRequests.isEmpty());
}

void SidebarTests::keyboardOpensRowsAndTheirMenu()
{
    ServerStore *store = twoGroups();
    Shown shown = showInWindow(store);
    QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
    QWidget *list = shown.sidebar->rowList();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(m_newTabRequests.isEmpty()); // nothing selected yet

    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(m_newTabRequests.size(), 1);
    QCOMPARE(m_newTabRequests[0].name, u"d"_s);
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(m_newTabRequests.size(), 2);

    // The menu key and Shift+F10 open the row's own menu under it.
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        QTest::keyClick(list, key, modifiers);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QCOMPARE(menu->objectName(), u"serverRowMenu"_s);
        QVERIFY(action(menu, u"新建连接标签"_s));
        ServerRow *row = shown.sidebar->row(store->selectedServer()->id);
        QVERIFY(menu->geometry().top() >= row->mapToGlobal(QPoint(0, 0)).y());
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
    // Its items run with the keyboard as well.
    QTest::keyClick(list, Qt::Key_Menu);
    QTRY_VERIFY(QApplication::activePopupWidget());
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    menu->setActiveAction(action(menu, u"编辑"_s));
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_COMPARE(m_edits.size(), 1);
    QCOMPARE(m_edits[0].name, u"d"_s);
}

namespace {

struct Reading {
    QString name;
    QAccessible::Role role;
    bool focused;
    bool selected;
    bool operator==(const Reading &) const = default;
};

// What an assistive tool reads of a row.
Reading read(QWidget *row)
{
    QAccessibleInterface *item = QAccessible::queryAccessibleInterface(row);
    if (!item)
        return {u"<none>"_s, QAccessible::NoRole, false, false};
    return {item->text(QAccessible::Name), item->role(), bool(item->state().focused), bool(item->state().selected)};
}

} // namespace

// Assistive tools see the rows as the items of one list: the selected row
// of the focused list is the focused item. (Offscreen, Qt sends no
// accessibility events, so the test reads the items as a tool would.)
void SidebarTests::selectedRowIsAnnounced()
{
    ServerStore *store = twoGroups();
    Shown shown = showInWindow(store);
    QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
    QWidget *list = shown.sidebar->rowList();
    QCOMPARE(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name), u"服务器列表"_s);
    list->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    const auto rowNamed = [&](const QString &name) {
        for (const ServerProfile &p : store->servers()) {
            if (p.name == name)
                return shown.sidebar->row(p.id);
        }
        return static_cast<ServerRow *>(nullptr);
    };
    QCOMPARE(read(rowNamed(u"c"_s)), (Reading{u"c"_s, QAccessible::ListItem, true, true}));
    QCOMPARE(read(rowNamed(u"b"_s)), (Reading{u"b"_s, QAccessible::ListItem, false, false}));
    // A rebuilt list reads the same; the focus elsewhere leaves the row selected only.
    store->toggleFavorite(store->servers()[0]);
    QCOMPARE(read(rowNamed(u"c"_s)), (Reading{u"c"_s, QAccessible::ListItem, true, true}));
    shown.sidebar->findChild<QLineEdit *>(u"serverSearch"_s)->setFocus();
    QCOMPARE(read(rowNamed(u"c"_s)), (Reading{u"c"_s, QAccessible::ListItem, false, true}));
}

void SidebarTests::escapeEmptiesTheSearch()
{
    ServerStore *store = twoGroups();
    Shown shown = showInWindow(store);
    QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
    auto *search = shown.sidebar->findChild<QLineEdit *>(u"serverSearch"_s);
    search->setFocus();
    QTest::keyClicks(search, u"zz"_s);
    QCOMPARE(shown.sidebar->sections().size(), 0);
    QTest::keyClick(search, Qt::Key_Escape);
    QCOMPARE(search->text(), QString());
    QCOMPARE(shown.sidebar->serverSearch(), QString());
    QCOMPARE(shown.sidebar->sections().size(), 2);
    QCOMPARE(QApplication::focusWidget(), search);
}

namespace {

QAbstractButton *buttonNamed(QWidget *parent, const QString &text)
{
    for (QAbstractButton *b : parent->findChildren<QAbstractButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

// "清除筛选和搜索" pressed by keyboard: the next Tab goes to the filter that
// is checked now (全部), not to the one pressed before.
void SidebarTests::clearingByKeyboardStartsTheFiltersOver()
{
    ServerStore *store = twoGroups();
    Shown shown = showInWindow(store);
    QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
    ServerSidebar *sidebar = shown.sidebar;
    auto *search = sidebar->findChild<QLineEdit *>(u"serverSearch"_s);
    QAbstractButton *all = buttonNamed(sidebar, u"全部"_s);
    QAbstractButton *rdp = buttonNamed(sidebar, u"RDP"_s);
    QVERIFY(all && rdp);
    // Tab reaches the filters at the checked one; the arrows move on to RDP.
    search->setFocus();
    QVERIFY(tabsTo(all) > 0);
    QTest::keyClick(all, Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(rdp));
    QTest::keyClick(rdp, Qt::Key_Space);
    QCOMPARE(sidebar->serverFilter(), SidebarServerFilter::rdp);
    QAbstractButton *clear = buttonNamed(sidebar, u"清除筛选和搜索"_s);
    QVERIFY(clear && clear->isVisible());
    QVERIFY(tabsTo(clear) > 0);
    QTest::keyClick(clear, Qt::Key_Space);
    QCOMPARE(sidebar->serverFilter(), SidebarServerFilter::all);
    QVERIFY(all->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(all));
}

// A list whose selected server is filtered away still shows that it has the
// keyboard, and Down starts from the first row that stands.
void SidebarTests::focusShowsWhenTheSelectionIsFilteredAway()
{
    ServerStore *store = twoGroups();
    Shown shown = showInWindow(store);
    QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
    ServerSidebar *sidebar = shown.sidebar;
    QWidget *list = sidebar->rowList();
    auto *frame = sidebar->findChild<QWidget *>(u"serverListFocus"_s);
    QVERIFY(frame);
    const QUuid a = store->servers().first().id;
    store->setSelectedServerID(a);
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTRY_VERIFY(sidebar->row(a)->isListFocused());
    QVERIFY(!frame->isVisible()); // the selected row draws the ring

    sidebar->setServerSearch(u"c"_s);
    QVERIFY(!sidebar->row(a));
    QVERIFY(frame->isVisible());
    auto *search = sidebar->findChild<QLineEdit *>(u"serverSearch"_s);
    search->setFocus();
    QTRY_VERIFY(!frame->isVisible());
    list->setFocus();
    QTRY_VERIFY(frame->isVisible());
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(selectedName(store), u"c"_s);
    QVERIFY(!frame->isVisible());
}

QTEST_MAIN(SidebarTests)
#include "SidebarTests.moc"
