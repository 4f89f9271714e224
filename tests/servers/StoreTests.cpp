// The server store: loading and writing its two files, groups, favourites,
// deletion, import and the remembered-password cache (over a fake keyring).

#include "FakeKeychain.h"
#include "JsonStoreFile.h"
#include "KeychainStore.h"
#include "ServerProfileCodec.h"
#include "ServerStore.h"
#include "Files.h"
#include "Profiles.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using TestSupport::readFile;
using TestSupport::writeFile;

using TestSupport::profileNamed;

// Finds what the store renamed an unreadable file to: the file's own name, then ".unreadable-" and
// any ending. The names come back without the folder, so a caller joins the path again before
// reading one.
QStringList setAside(const QString &folder, const QString &name)
{
    return QDir(folder).entryList({name + u".unreadable-*"_s}, QDir::Files);
}

// A store over its own folder and its own fake keyring.
struct Fixture {
    // The temporary folder is deleted with the fixture, so each test that has a fixture starts
    // from an empty one.
    QTemporaryDir dir;
    // Stores get a bare pointer to this, so the fixture has to outlive them. The tests declare it
    // first, which makes it the last to go.
    FakeKeychain keychain;
    QString serversPath() const { return dir.filePath(u"TovikSSH/servers.json"_s); }
    QString groupsPath() const { return dir.filePath(u"TovikSSH/groups.json"_s); }
    // Each call builds a new store that loads from disk. A second open() is therefore how a test
    // sees what was really written, as the first store's memory plays no part in it. The keyring
    // stays the same one, as it would across two runs of the program.
    std::unique_ptr<ServerStore> open() { return std::make_unique<ServerStore>(serversPath(), &keychain); }
};

} // namespace

// Qt Test runs the private slots in the order declared here and feeds a test from the slot of the
// same name ending in _data. Tests share no store, so each must set up all it relies on.
class StoreTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartCreatesNothing();
    void defaultLocationIsTheDataFolder();
    void loadKeepsFileOrderAndAddsMissingGroups();
    void unreadableFilesSurviveTheFirstSave_data();
    void unreadableFilesSurviveTheFirstSave();
    void brokenHostKeysAreReportedAtStartUp();
    void saveAppendsOrReplacesAndSelects();
    void saveRefusesHostileProfiles();
    void setterWithEqualValueIsSilent();
    void groupOperations();
    void groupsSortLikeAFileBrowser();
    void deleteGroupRules();
    void favouriteAndDelete();
    void importSkipsKnownAndHostile();
    void passwordsComeFromTheKeyringOnce();
    void passwordRulesOnSave();
    void legacyPasswordIsCopied();
    void keyringFailureIsReported();
    void noKeyringServiceSaysWhatItMeans();
    void writeFailureIsReported();
};

// The default group exists in memory only. Looking for the folder, not just the two files, also
// catches a store that creates directories too early.
void StoreTests::firstStartCreatesNothing()
{
    Fixture f;
    auto store = f.open();
    QVERIFY(store->servers().isEmpty());
    QCOMPARE(store->groups(), QStringList{u"我的服务器"_s});
    QVERIFY(!store->selectedServerID());
    QVERIFY(!store->lastError());
    QVERIFY(!QFileInfo::exists(f.dir.filePath(u"TovikSSH"_s)));
    // Only the servers path was passed in, so the groups path is worked out from it: groups.json
    // beside servers.json.
    QCOMPARE(store->groupsPath(), f.groupsPath());
}

void StoreTests::defaultLocationIsTheDataFolder()
{
    FakeKeychain keychain;
    // Without a path the store picks the data folder. The fake keyring is still passed, which
    // keeps this test off the desktop's own.
    ServerStore store(std::nullopt, &keychain);
    QCOMPARE(store.persistencePath(), JsonStoreFile::inDataFolder(u"servers.json"_s));
    QCOMPARE(store.groupsPath(), JsonStoreFile::inDataFolder(u"groups.json"_s));
}

// Groups are the stored list followed by any group that only a profile names. Here the file has
// Zeta and Alpha, and b brings New, which goes last.
void StoreTests::loadKeepsFileOrderAndAddsMissingGroups()
{
    Fixture f;
    ServerProfile a = profileNamed(u"a"_s), b = profileNamed(u"b"_s), c = profileNamed(u"c"_s);
    a.group = u"Zeta"_s;
    b.group = u"New"_s;
    c.group = u"Alpha"_s;
    QVERIFY(writeFile(f.serversPath(), ServerProfileCodec::encodeList({a, b, c})));
    QVERIFY(writeFile(f.groupsPath(), R"(["Zeta","Alpha"])"));
    auto store = f.open();
    QCOMPARE(store->servers(), (QList<ServerProfile>{a, b, c}));
    QCOMPARE(store->groups(), (QStringList{u"Zeta"_s, u"Alpha"_s, u"New"_s})); // file order, unsorted
    // With no selection made yet, loading selects the first profile in file order.
    QCOMPARE(store->selectedServerID(), a.id);
    QCOMPARE(store->selectedServer(), a);
    QCOMPARE(store->server(c.id), c);
    QCOMPARE(store->server(QUuid::createUuid()), std::nullopt);
    QCOMPARE(readFile(f.groupsPath()), QByteArray(R"(["Zeta","Alpha"])")); // nothing written

    // An empty list counts as no groups, so the default group comes first and the profiles' groups
    // follow in profile order: a gives Zeta, b gives New, c gives Alpha.
    QVERIFY(writeFile(f.groupsPath(), "[]"));
    QCOMPARE(f.open()->groups(), (QStringList{u"我的服务器"_s, u"Zeta"_s, u"New"_s, u"Alpha"_s}));
}

void StoreTests::unreadableFilesSurviveTheFirstSave_data()
{
    // Each row damages one of the two files and leaves the other absent, so the error can only
    // come from the file under test.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("servers: not JSON") << u"servers.json"_s << QByteArray("[{\"name\":");
    // The first element is complete and the second lacks host and username. One bad element makes
    // the whole file unreadable: the test expects no servers at all, not just the good one.
    QTest::newRow("servers: one bad element") << u"servers.json"_s
                                              << QByteArray(R"([{"name":"a","host":"h","username":"u"},{"name":"b"}])");
    // Well-formed JSON of the wrong shape counts as unreadable too, here an object where a list
    // belongs.
    QTest::newRow("servers: an object") << u"servers.json"_s << QByteArray("{}");
    QTest::newRow("groups: not strings") << u"groups.json"_s << QByteArray("[1,2]");
    QTest::newRow("groups: not JSON") << u"groups.json"_s << QByteArray("\xff\xfe");
}

// Opening reports the damage and falls back to defaults. The first save must then move the old
// file aside before writing, or the user's only copy would be overwritten.
void StoreTests::unreadableFilesSurviveTheFirstSave()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    Fixture f;
    const QString path = f.dir.filePath(u"TovikSSH/"_s + file);
    QVERIFY(writeFile(path, content));
    auto store = f.open();
    QVERIFY(store->lastError());
    QVERIFY(store->lastError()->contains(file));
    QCOMPARE(store->groups(), QStringList{u"我的服务器"_s});
    QVERIFY(store->servers().isEmpty());

    // The first change writes both files (a new group and a profile).
    ServerProfile p = profileNamed(u"n"_s);
    p.group = u"G"_s;
    QVERIFY(store->save(p));
    const QStringList aside = setAside(f.dir.filePath(u"TovikSSH"_s), file);
    // Exactly one file set aside, with its bytes unchanged, so that it can still be repaired by
    // hand.
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readFile(f.dir.filePath(u"TovikSSH/"_s + aside.first())), content);
    // The new file holds the new state.
    auto reopened = f.open();
    QVERIFY(!reopened->lastError());
    QCOMPARE(reopened->servers().size(), 1);
    QVERIFY(reopened->groups().contains(u"G"_s));
}

void StoreTests::brokenHostKeysAreReportedAtStartUp()
{
    // This file lies in the data folder, not in the fixture's, so the fixture does not clean it
    // up.
    const QString path = JsonStoreFile::inDataFolder(u"host-keys.json"_s);
    QVERIFY(writeFile(path, "{\"h:22\":1}"));
    Fixture f;
    auto store = f.open();
    // Removed before the checks, because a failed QVERIFY returns at once. A file left behind
    // would make later stores report an error, and tests that expect none would fail.
    QFile::remove(path);
    QVERIFY(store->lastError());
    QVERIFY(store->lastError()->contains(u"host-keys.json"_s));
}

void StoreTests::saveAppendsOrReplacesAndSelects()
{
    Fixture f;
    auto store = f.open();
    QSignalSpy serversChanged(store.get(), &ServerStore::serversChanged);
    ServerProfile a = profileNamed(u"a"_s), b = profileNamed(u"b"_s);
    QVERIFY(store->save(a));
    QVERIFY(store->save(b));
    QCOMPARE(store->selectedServerID(), b.id);
    // The id is unchanged, so this save replaces a where it stands. The order stays a, b although
    // a was saved last, and the selection moves back to a.
    a.name = u"a2"_s;
    QVERIFY(store->save(a));
    QCOMPARE(store->servers(), (QList<ServerProfile>{a, b}));
    QCOMPARE(store->selectedServerID(), a.id);
    // One signal for each save: two that append and one that replaces.
    QCOMPARE(serversChanged.size(), 3);
    QCOMPARE(f.open()->servers(), (QList<ServerProfile>{a, b}));

    // The group is added trimmed; the profile keeps its own text.
    ServerProfile c = profileNamed(u"c"_s);
    c.group = u"  Lab "_s;
    QVERIFY(store->save(c));
    QVERIFY(store->groups().contains(u"Lab"_s));
    QCOMPARE(store->servers().last().group, u"  Lab "_s);
}

// The refusal comes before any side effect: no profile in memory, no password in the keyring, no
// file on disk.
void StoreTests::saveRefusesHostileProfiles()
{
    Fixture f;
    auto store = f.open();
    // The second argument is the host. One that starts with a dash would be read by ssh as an
    // option.
    ServerProfile p = profileNamed(u"x"_s, u"-oProxyCommand=sh"_s);
    QVERIFY(!store->save(p, u"pw"_s));
    QVERIFY(store->lastError());
    QVERIFY(store->servers().isEmpty());
    QVERIFY(f.keychain.items.isEmpty());
    QVERIFY(!QFileInfo::exists(f.serversPath()));

    // RDP hosts and user names are not command-line arguments here.
    ServerProfile rdp = profileNamed(u"w"_s, u"win host"_s, u"DOMAIN\\a b"_s);
    rdp.connectionProtocol = ConnectionProtocol::rdp;
    QVERIFY(store->save(rdp));
}

// The loop sets the same four values twice. The first pass emits each signal and the second must
// stay silent, so every spy ends at 1.
void StoreTests::setterWithEqualValueIsSilent()
{
    Fixture f;
    auto store = f.open();
    QSignalSpy selection(store.get(), &ServerStore::selectedServerIDChanged);
    QSignalSpy editor(store.get(), &ServerStore::isPresentingEditorChanged);
    QSignalSpy editing(store.get(), &ServerStore::editingServerChanged);
    QSignalSpy error(store.get(), &ServerStore::lastErrorChanged);
    const QUuid id = QUuid::createUuid();
    const ServerProfile p = profileNamed(u"p"_s);
    for (int i = 0; i < 2; ++i) {
        store->setSelectedServerID(id);
        store->setPresentingEditor(true);
        store->setEditingServer(p);
        store->setLastError(u"x"_s);
    }
    QCOMPARE(selection.size(), 1);
    QCOMPARE(editor.size(), 1);
    QCOMPARE(editing.size(), 1);
    QCOMPARE(error.size(), 1);
    // The setter accepts an id without looking it up, so an id can be selected while there is no
    // selected server.
    QVERIFY(!store->selectedServer()); // no profile has that id
    QVERIFY(!QFileInfo::exists(f.serversPath())); // none of these writes a file
}

void StoreTests::groupOperations()
{
    Fixture f;
    auto store = f.open();
    QSignalSpy groupsChanged(store.get(), &ServerStore::groupsChanged);
    // Names are trimmed first, and what is then empty is ignored without a signal or a write.
    store->addGroup(u"   "_s);
    store->addGroup(QString());
    QCOMPARE(groupsChanged.size(), 0);
    QVERIFY(!QFileInfo::exists(f.groupsPath()));

    store->addGroup(u"  Web  "_s);
    QCOMPARE(store->groups(), (QStringList{u"Web"_s, u"我的服务器"_s}));
    // Compared after trimming, "Web" is already there, so the list stays at two.
    store->addGroup(u"Web"_s);
    QCOMPARE(store->groups().size(), 2);

    ServerProfile a = profileNamed(u"a"_s), b = profileNamed(u"b"_s);
    a.group = u"Web"_s;
    b.group = u"我的服务器"_s;
    store->save(a);
    store->save(b);

    // A rename must not merge two groups, so a taken name is refused like a blank one.
    for (const QString &target : {u"Web"_s, u"我的服务器"_s, u"  "_s})
        store->renameGroup(u"Web"_s, target); // own name, taken name, blank
    store->renameGroup(u"Missing"_s, u"X"_s);
    QCOMPARE(store->groups(), (QStringList{u"Web"_s, u"我的服务器"_s}));

    // The new name is trimmed, and the profiles in the group move with it. Otherwise a would still
    // name Web, and the next load would bring that group back.
    store->renameGroup(u"Web"_s, u" Api "_s);
    QCOMPARE(store->groups(), (QStringList{u"Api"_s, u"我的服务器"_s}));
    QCOMPARE(store->servers().at(0).group, u"Api"_s);
    QCOMPARE(store->servers().at(1).group, u"我的服务器"_s);
    // A rename touches both files, so both lists are compared after reopening.
    auto reopened = f.open();
    QCOMPARE(reopened->groups(), store->groups());
    QCOMPARE(reopened->servers(), store->servers());
}

// Digits compare as numbers and case does not separate letters, so a2 comes before a10 and B after
// them all. Plain character order would give B, a1, a10, a2.
void StoreTests::groupsSortLikeAFileBrowser()
{
    Fixture f;
    QVERIFY(writeFile(f.groupsPath(), R"(["a10"])"));
    auto store = f.open();
    QCOMPARE(store->groups(), QStringList{u"a10"_s});
    for (const QString &g : {u"a2"_s, u"B"_s, u"a1"_s})
        store->addGroup(g);
    QCOMPARE(store->groups(), (QStringList{u"a1"_s, u"a2"_s, u"a10"_s, u"B"_s}));
}

// A group can be deleted when no profile uses it and it is not the last one left.
void StoreTests::deleteGroupRules()
{
    Fixture f;
    auto store = f.open();
    QVERIFY(!store->deleteGroup(u"我的服务器"_s)); // the only group, even unused
    store->addGroup(u"Used"_s);
    ServerProfile p = profileNamed(u"p"_s);
    p.group = u"Used"_s;
    store->save(p);
    QVERIFY(!store->deleteGroup(u"Used"_s));
    // With the file gone, its return after the next call proves that the call wrote it.
    QVERIFY(QFile::remove(f.groupsPath()));
    QVERIFY(store->deleteGroup(u"Not there"_s)); // answers true and rewrites the file unchanged
    QCOMPARE(readFile(f.groupsPath()), QByteArray(R"(["Used","我的服务器"])"));
    // The default group has no special protection: another group remains and p is in that one, so
    // it may go.
    QVERIFY(store->deleteGroup(u"我的服务器"_s));
    QCOMPARE(store->groups(), QStringList{u"Used"_s});
}

void StoreTests::favouriteAndDelete()
{
    Fixture f;
    auto store = f.open();
    ServerProfile a = profileNamed(u"a"_s), b = profileNamed(u"b"_s), c = profileNamed(u"c"_s);
    for (const auto &p : {a, b, c})
        store->save(p);

    // The profile passed in only supplies the id. The stored flag is false and turns true;
    // flipping the copy's flag would have given false.
    ServerProfile staleCopy = b;
    staleCopy.isFavorite = true; // the copy's flag is not used
    store->toggleFavorite(staleCopy);
    QVERIFY(store->servers().at(1).isFavorite);

    // Removed so that any write by the next toggle would show.
    QVERIFY(QFile::remove(f.serversPath()));
    store->toggleFavorite(profileNamed(u"gone"_s));
    QVERIFY(!QFileInfo::exists(f.serversPath())); // nothing stored with that id: no write

    store->setSelectedServerID(c.id);
    // Saving can remove keyring items as well. Cleared here, the counts at the end cover just the
    // three deletions.
    f.keychain.removes.clear();
    store->remove(a);
    QCOMPARE(store->selectedServerID(), c.id); // another profile: selection stays
    store->remove(c);
    QCOMPARE(store->selectedServerID(), b.id); // the selected one: the first remaining
    store->remove(b);
    QVERIFY(!store->selectedServerID());
    QVERIFY(f.open()->servers().isEmpty());
    // Each deletion clears the item under both services, even where no password was ever stored.
    QCOMPARE(f.keychain.removes.value(FakeKeychain::current()), 3);
    QCOMPARE(f.keychain.removes.value(FakeKeychain::legacy()), 3);
}

void StoreTests::importSkipsKnownAndHostile()
{
    Fixture f;
    auto store = f.open();
    const ServerProfile stored = profileNamed(u"s"_s, u"web"_s, u"root"_s);
    store->save(stored);
    // The save above selected the stored profile. With the selection cleared, the check further
    // down shows that the import makes one itself.
    store->setSelectedServerID(std::nullopt);

    // Has the stored profile's host and user but its own id and name, so profiles are not matched
    // by id. It is skipped as known.
    ServerProfile same = profileNamed(u"same"_s, u"web"_s, u"root"_s);
    // Matching is case-sensitive: WEB is not web, so this one is added.
    ServerProfile otherCase = profileNamed(u"case"_s, u"WEB"_s, u"root"_s);
    // The second repeats the first within the same import, so each profile is also compared with
    // those just added.
    ServerProfile twiceA = profileNamed(u"t1"_s, u"db"_s, u"ops"_s), twiceB = profileNamed(u"t2"_s, u"db"_s, u"ops"_s);
    ServerProfile hostile = profileNamed(u"h"_s, u"db;rm"_s, u"ops"_s);
    for (ServerProfile *p : {&same, &otherCase, &twiceA, &twiceB, &hostile})
        p->group = u"SSH Config"_s;
    // Five go in and two are added: same is known, twiceB repeats twiceA, and hostile has a
    // semicolon in its host.
    QCOMPARE(store->importProfiles({same, otherCase, twiceA, twiceB, hostile}), 2);
    QCOMPARE(store->servers(), (QList<ServerProfile>{stored, otherCase, twiceA}));
    QVERIFY(store->groups().contains(u"SSH Config"_s));
    QCOMPARE(store->selectedServerID(), stored.id); // the first profile, an older one

    QVERIFY(QFile::remove(f.serversPath()));
    QCOMPARE(store->importProfiles({same}), 0);
    QVERIFY(QFileInfo::exists(f.serversPath())); // written even when nothing was added
}

void StoreTests::passwordsComeFromTheKeyringOnce()
{
    Fixture f;
    ServerProfile p = profileNamed(u"p"_s);
    p.rememberPassword = true;
    f.keychain.items.insert({FakeKeychain::current(), uuidText(p.id)}, "s3cret");
    auto store = f.open();
    QSignalSpy passwords(store.get(), &ServerStore::passwordsChanged);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(store->password(p), u"s3cret"_s);
    // Three questions, one read: the first answer is kept in the cache, and the signal goes out
    // for that one only.
    QCOMPARE(f.keychain.totalReads(), 1);
    QCOMPARE(passwords.size(), 1);

    // Nothing found under either service: asked once, answered none after.
    ServerProfile none = profileNamed(u"n"_s);
    none.rememberPassword = true;
    QVERIFY(!store->password(none));
    QVERIFY(!store->password(none));
    QCOMPARE(f.keychain.reads.value(FakeKeychain::legacy()), 1);

    // Not remembered, or a key-file login: the keyring is not asked at all.
    ServerProfile off = p;
    off.rememberPassword = false;
    ServerProfile keyed = profileNamed(u"k"_s);
    keyed.rememberPassword = true;
    keyed.identityFile = u"~/.ssh/id"_s;
    // An item really is stored for this profile, so only the identity file can explain the missing
    // answer.
    f.keychain.items.insert({FakeKeychain::current(), uuidText(keyed.id)}, "kept");
    const int before = f.keychain.totalReads();
    QVERIFY(!store->password(off));
    QVERIFY(!store->password(keyed));
    QCOMPARE(f.keychain.totalReads(), before);

    // Data that is not UTF-8 reads as no password.
    ServerProfile binary = profileNamed(u"b"_s);
    binary.rememberPassword = true;
    f.keychain.items.insert({FakeKeychain::current(), uuidText(binary.id)}, "\xff\xfe");
    QVERIFY(!store->password(binary));
}

void StoreTests::passwordRulesOnSave()
{
    Fixture f;
    auto store = f.open();
    ServerProfile p = profileNamed(u"p"_s);
    p.rememberPassword = true;
    store->save(p, u"first"_s);
    QCOMPARE(f.keychain.items.value({FakeKeychain::current(), uuidText(p.id)}), QByteArray("first"));
    QCOMPARE(store->password(p), u"first"_s);
    QCOMPARE(f.keychain.totalReads(), 0); // answered from the cache the save filled

    // Neither a missing nor an empty password means delete. The write count stays at the 1 of the
    // first save.
    for (const auto &empty : {std::optional<QString>(), std::optional(QString())})
        store->save(p, empty); // remembered password stays
    QCOMPARE(f.keychain.writes.value(FakeKeychain::current()), 1);
    QCOMPARE(store->password(p), u"first"_s);

    // A key-file profile leaves the keyring alone, and is given no password.
    ServerProfile keyed = p;
    keyed.identityFile = u"/k"_s;
    store->save(keyed, u"ignored"_s);
    QCOMPARE(f.keychain.writes.value(FakeKeychain::current()), 1);
    QVERIFY(f.keychain.removes.isEmpty());
    QVERIFY(!store->password(keyed));

    // Remember off: both services' items go, and the keyring is not asked again.
    f.keychain.items.insert({FakeKeychain::legacy(), uuidText(p.id)}, "old");
    p.rememberPassword = false;
    store->save(p, u"typed"_s);
    QVERIFY(f.keychain.items.isEmpty());
    p.rememberPassword = true;
    // Put in behind the store's back. The save with remember off left "no password" in the cache
    // for this id; had it only dropped the entry, this item would be read and returned.
    f.keychain.items.insert({FakeKeychain::current(), uuidText(p.id)}, "sneaked in");
    QVERIFY(!store->password(p));
    QCOMPARE(f.keychain.totalReads(), 0);
}

void StoreTests::legacyPasswordIsCopied()
{
    Fixture f;
    ServerProfile p = profileNamed(u"p"_s);
    p.rememberPassword = true;
    f.keychain.items.insert({FakeKeychain::legacy(), uuidText(p.id)}, "legacy");
    // The store asks the current service, then the legacy one, and copies what it finds to the
    // current one. It is a temporary, so the next open() starts with an empty cache.
    QCOMPARE(f.open()->password(p), u"legacy"_s);
    QCOMPARE(f.keychain.items.value({FakeKeychain::current(), uuidText(p.id)}), QByteArray("legacy"));

    // The next run finds it under the current service.
    f.keychain.reads.clear();
    QCOMPARE(f.open()->password(p), u"legacy"_s);
    QCOMPARE(f.keychain.reads.value(FakeKeychain::legacy()), 0);

    // A failed copy is ignored: the password is still answered.
    ServerProfile q = profileNamed(u"q"_s);
    q.rememberPassword = true;
    f.keychain.items.insert({FakeKeychain::legacy(), uuidText(q.id)}, "old");
    // Makes the copy to the current service fail while reads still work.
    f.keychain.failWritesWith = 5;
    auto store = f.open();
    QCOMPARE(store->password(q), u"old"_s);
    QVERIFY(!store->lastError());
}

void StoreTests::keyringFailureIsReported()
{
    Fixture f;
    auto store = f.open();
    f.keychain.failWritesWith = -25293;
    ServerProfile p = profileNamed(u"p"_s);
    p.rememberPassword = true;
    // The save still succeeds: the keyring failure shows only in lastError, with the backend's
    // code in the text.
    QVERIFY(store->save(p, u"pw"_s));
    QCOMPARE(store->lastError(), u"钥匙串操作失败（-25293）。密码没有保存；连接时 ssh 会在终端里询问密码。"_s);
    QCOMPARE(store->servers().size(), 1); // the profile is saved all the same
    f.keychain.failWritesWith = 0;
    QVERIFY(!store->password(p)); // not cached; the keyring has nothing
    // One read under each service. The failed save read nothing and cached nothing, or this would
    // be lower.
    QCOMPARE(f.keychain.totalReads(), 2);
}

// No session bus at all, through the real keyring backend: QtKeychain
// fails at once with 7, and the sentence says what that means.
void StoreTests::noKeyringServiceSaysWhatItMeans()
{
    // The environment belongs to the whole process, so the old address is kept and put back once
    // the save is done. If it was empty or not set, it stays unset.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir dir;
    ServerStore store(dir.filePath(u"TovikSSH/servers.json"_s), &KeychainStore::systemBackend());
    ServerProfile p = profileNamed(u"p"_s);
    p.rememberPassword = true;
    QVERIFY(store.save(p, u"pw"_s));
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    QCOMPARE(store.lastError(), u"钥匙串操作失败（7）。密码没有保存；连接时 ssh 会在终端里询问密码。"_s);
    QCOMPARE(store.servers().size(), 1);
}

void StoreTests::writeFailureIsReported()
{
    Fixture f;
    // A plain file where the folder should be: neither file can be written.
    QVERIFY(writeFile(f.dir.filePath(u"TovikSSH"_s), "x"));
    auto store = f.open();
    ServerProfile p = profileNamed(u"p"_s);
    p.group = u"G"_s;
    // The answer is true although nothing reached the disk, so lastError is the only sign of the
    // failure. Of the two writes that fail here, the servers message is the one that remains.
    QVERIFY(store->save(p));
    QVERIFY(store->lastError());
    QVERIFY2(store->lastError()->startsWith(u"保存服务器失败："_s), qPrintable(*store->lastError()));
    QCOMPARE(store->servers().size(), 1); // memory is not rolled back
    // Adding a group writes the groups file alone, so its own message replaces the earlier one.
    store->addGroup(u"H"_s);
    QVERIFY(store->lastError()->startsWith(u"保存分组失败："_s));
}

// Generates main(). The moc file is included after it because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_MAIN(StoreTests)
#include "StoreTests.moc"
