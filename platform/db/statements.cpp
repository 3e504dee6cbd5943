// The schema and statements of the design database file. Listings order by
// key: children of one parent and kind share a container and a type, whose
// serials grow with every creation, so that order is creation order and the
// order of their Indexes too.
#include "platform/db/statements.h"

#include <cstddef>

namespace Pellan::detail {

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS container(number INTEGER PRIMARY KEY, serial INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS object("
    " idx INTEGER PRIMARY KEY, kind INTEGER NOT NULL, snap INTEGER NOT NULL, parent INTEGER NOT NULL,"
    " ref INTEGER NOT NULL DEFAULT 0, child INTEGER NOT NULL DEFAULT 0, container INTEGER NOT NULL DEFAULT 0,"
    " types INTEGER NOT NULL DEFAULT 0, flags INTEGER NOT NULL DEFAULT 0, num INTEGER NOT NULL DEFAULT 0,"
    " name TEXT NOT NULL DEFAULT '', label TEXT NOT NULL DEFAULT '', partition TEXT NOT NULL DEFAULT '',"
    " view TEXT NOT NULL DEFAULT '', extra BLOB)",
    "CREATE INDEX IF NOT EXISTS object_parent ON object(parent, kind)",
    "CREATE INDEX IF NOT EXISTS object_name ON object(parent, kind, name COLLATE NOCASE) WHERE name <> ''",
    // Labels are indexed by a predicate on the label itself: a predicate on
    // the kind would make SQLite re-plan every statement that binds a kind.
    "DROP INDEX IF EXISTS object_label",
    "CREATE INDEX IF NOT EXISTS object_label_set ON object(parent, label COLLATE NOCASE) WHERE label <> ''",
    "CREATE INDEX IF NOT EXISTS object_ref ON object(ref, kind) WHERE ref <> 0",
    "CREATE TABLE IF NOT EXISTS attr(owner INTEGER NOT NULL, pos INTEGER NOT NULL, type INTEGER NOT NULL,"
    " name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(owner, pos)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS bus_net(bus INTEGER NOT NULL, pos INTEGER NOT NULL, net INTEGER NOT NULL,"
    " PRIMARY KEY(bus, pos)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS bus_net_net ON bus_net(net)",
    "CREATE TABLE IF NOT EXISTS display(view INTEGER NOT NULL, obj INTEGER NOT NULL, kind INTEGER NOT NULL,"
    " name TEXT NOT NULL, value TEXT NOT NULL, data BLOB NOT NULL, PRIMARY KEY(view, obj, kind, name, value))"
    " WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS display_obj ON display(obj, kind)",
    "CREATE TABLE IF NOT EXISTS pin_net(pin INTEGER NOT NULL, pos INTEGER NOT NULL, net INTEGER NOT NULL,"
    " PRIMARY KEY(pin, pos)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS pin_net_net ON pin_net(net, pin)",
    "INSERT OR IGNORE INTO container(number, serial) VALUES(0, 0)",
};
const int kSchemaCount = int(sizeof kSchema / sizeof kSchema[0]);

const char* const kKeysSetAside[] = {
    "DROP INDEX IF EXISTS object_parent",
    "DROP INDEX IF EXISTS object_name",
    "DROP INDEX IF EXISTS object_label",
    "DROP INDEX IF EXISTS object_label_set",
    "DROP INDEX IF EXISTS object_ref",
    "DROP INDEX IF EXISTS bus_net_net",
    "DROP INDEX IF EXISTS display_obj",
    "DROP INDEX IF EXISTS pin_net_net",
    "ALTER TABLE object RENAME TO pellan_old_object",
    "ALTER TABLE attr RENAME TO pellan_old_attr",
    "ALTER TABLE bus_net RENAME TO pellan_old_bus_net",
    "ALTER TABLE display RENAME TO pellan_old_display",
    "ALTER TABLE pin_net RENAME TO pellan_old_pin_net",
};
const int kKeysSetAsideCount = int(sizeof kKeysSetAside / sizeof kKeysSetAside[0]);

const char* const kKeysCopied[] = {
    "INSERT INTO object(idx, kind, snap, parent, ref, child, container, types, flags, num, name, label,"
    " partition, view, extra) SELECT pellan_rekey(idx), kind, pellan_rekey(snap), pellan_rekey(parent),"
    " pellan_rekey(ref), pellan_rekey(child), container, types, flags, num, name, label, partition, view, extra"
    " FROM pellan_old_object",
    "INSERT INTO attr(owner, pos, type, name, value) SELECT pellan_rekey(owner), pos, type, name, value"
    " FROM pellan_old_attr",
    "INSERT INTO bus_net(bus, pos, net) SELECT pellan_rekey(bus), pos, pellan_rekey(net) FROM pellan_old_bus_net",
    "INSERT INTO display(view, obj, kind, name, value, data) SELECT pellan_rekey(view), pellan_rekey(obj), kind,"
    " name, value, data FROM pellan_old_display",
    "INSERT INTO pin_net(pin, pos, net) SELECT pellan_rekey(pin), pos, pellan_rekey(net) FROM pellan_old_pin_net",
    "DROP TABLE pellan_old_object",
    "DROP TABLE pellan_old_attr",
    "DROP TABLE pellan_old_bus_net",
    "DROP TABLE pellan_old_display",
    "DROP TABLE pellan_old_pin_net",
};
const int kKeysCopiedCount = int(sizeof kKeysCopied / sizeof kKeysCopied[0]);

namespace {

const char* const kStatements[] = {
    // kDataVersion
    "PRAGMA data_version",
    // kBegin, kCommit, kRollback, kSavepoint, kRelease, kRollbackTo
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT pellan_call",
    "RELEASE pellan_call",
    "ROLLBACK TO pellan_call",
    // kPartBegin, kPartRelease, kPartRollback
    "SAVEPOINT pellan_part",
    "RELEASE pellan_part",
    "ROLLBACK TO pellan_part",
    // kContainerRead, kContainerWrite, kContainerMax, kContainerInsert
    "SELECT serial FROM container WHERE number = ?1",
    "UPDATE container SET serial = ?2 WHERE number = ?1",
    "SELECT ifnull(max(number), 0) FROM container",
    "INSERT INTO container(number, serial) VALUES(?1, ?2)",
    // kRowRead
    "SELECT snap, parent, ref, child, container, types, flags, num, name, label, partition, view, extra"
    " FROM object WHERE idx = ?1",
    // kRowInsert
    "INSERT INTO object(idx, kind, snap, parent, ref, child, container, types, flags, num, name, label,"
    " partition, view, extra) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
    // kRowUpdate
    "UPDATE object SET ref = ?2, child = ?3, types = ?4, flags = ?5, num = ?6, name = ?7, label = ?8,"
    " partition = ?9, view = ?10, extra = ?11 WHERE idx = ?1",
    // kRowDelete
    "DELETE FROM object WHERE idx = ?1",
    // kReferrers
    "SELECT idx FROM object WHERE ref = ?1 AND kind = ?2 AND ref <> 0 ORDER BY idx",
    // kByLabel, kByLabelExact
    "SELECT idx FROM object WHERE parent = ?1 AND kind = 7 AND label = ?2 COLLATE NOCASE AND label <> ''"
    " ORDER BY idx",
    "SELECT idx FROM object WHERE parent = ?1 AND kind = 7 AND label = ?2 COLLATE NOCASE AND label <> ''"
    " AND label = ?2 ORDER BY idx",
    // kCompsOfBlock, kDefinitions
    "SELECT c.idx FROM object c LEFT JOIN object d ON d.idx = c.ref WHERE c.parent = ?1 AND c.kind = 7"
    " AND ((c.types | ifnull(d.types, 0)) & ?2) <> 0 ORDER BY c.idx",
    "SELECT idx FROM object WHERE parent = ?1 AND kind = 11 AND (types & ?2) <> 0 ORDER BY idx",
    // kAttrRead, kAttrInsert, kAttrUpdate, kAttrDelete, kAttrDeleteAll
    "SELECT pos, type, name, value FROM attr WHERE owner = ?1 ORDER BY pos",
    "INSERT INTO attr(owner, pos, type, name, value) VALUES(?1, ?2, ?3, ?4, ?5)",
    "UPDATE attr SET value = ?3 WHERE owner = ?1 AND pos = ?2",
    "DELETE FROM attr WHERE owner = ?1 AND pos = ?2",
    "DELETE FROM attr WHERE owner = ?1",
    // kBusNets, kNetBuses, kBusNetInsert, kBusNetDeleteBus, kBusNetDeleteNet
    "SELECT net FROM bus_net WHERE bus = ?1 ORDER BY pos",
    "SELECT bus FROM bus_net WHERE net = ?1 ORDER BY bus",
    "INSERT INTO bus_net(bus, pos, net) VALUES(?1, ?2, ?3)",
    "DELETE FROM bus_net WHERE bus = ?1",
    "DELETE FROM bus_net WHERE net = ?1",
    // kDisplayRead, kDisplayWrite, kDisplayDeleteObject, kDisplayDeleteView, kDisplayViews
    "SELECT data FROM display WHERE view = ?1 AND obj = ?2 AND kind = ?3 AND name = ?4 AND value = ?5",
    "INSERT OR REPLACE INTO display(view, obj, kind, name, value, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
    "DELETE FROM display WHERE obj = ?1",
    "DELETE FROM display WHERE view = ?1",
    "SELECT DISTINCT view FROM display WHERE obj = ?1 AND kind = ?2 ORDER BY view",
    // kDisplayDeleteRecord
    "DELETE FROM display WHERE view = ?1 AND obj = ?2 AND kind = ?3 AND name = ?4 AND value = ?5",
    // kPinNets, kNetPins, kPinNetInsert, kPinNetDeletePin, kPinNetDeleteNet
    "SELECT pos, net FROM pin_net WHERE pin = ?1 ORDER BY pos",
    "SELECT DISTINCT pin FROM pin_net WHERE net = ?1 ORDER BY pin",
    "INSERT INTO pin_net(pin, pos, net) VALUES(?1, ?2, ?3)",
    "DELETE FROM pin_net WHERE pin = ?1",
    "DELETE FROM pin_net WHERE net = ?1",
    // kBeginRead
    "BEGIN DEFERRED",
    // kChildRows, kChildAttrs: a listing's rows with Indexes from ?3 to ?4
    // and their attributes, each in one statement. Their orders are written
    // in the columns the loops walk (the listing's by its index, an owner's
    // attributes by their key), so that SQLite sorts nothing in a temporary
    // tree; the Indexes bound the walk of the listing's index.
    "SELECT idx, snap, parent, ref, child, container, types, flags, num, name, label, partition, view, extra"
    " FROM object WHERE parent = ?1 AND kind = ?2 AND idx BETWEEN ?3 AND ?4 ORDER BY idx",
    "SELECT a.owner, a.pos, a.type, a.name, a.value FROM object o JOIN attr a ON a.owner = o.idx"
    " WHERE o.parent = ?1 AND o.kind = ?2 AND o.idx BETWEEN ?3 AND ?4 ORDER BY o.idx, a.pos",
    // kGrandchildRows, kGrandchildAttrs: the rows of kind ?5 under every row
    // of that listing, and their attributes (each owner's together)
    "SELECT g.idx, g.snap, g.parent, g.ref, g.child, g.container, g.types, g.flags, g.num, g.name, g.label,"
    " g.partition, g.view, g.extra FROM object o JOIN object g ON g.parent = o.idx"
    " WHERE o.parent = ?1 AND o.kind = ?2 AND o.idx BETWEEN ?3 AND ?4 AND g.kind = ?5 ORDER BY o.idx, g.idx",
    "SELECT a.owner, a.pos, a.type, a.name, a.value FROM object o JOIN object g ON g.parent = o.idx"
    " JOIN attr a ON a.owner = g.idx WHERE o.parent = ?1 AND o.kind = ?2 AND o.idx BETWEEN ?3 AND ?4"
    " AND g.kind = ?5 ORDER BY o.idx, g.idx, a.pos",
    // kChildIndexes: the Indexes of that listing after ?3 up to ?4 (its index
    // alone)
    "SELECT idx FROM object WHERE parent = ?1 AND kind = ?2 AND idx > ?3 AND idx <= ?4 ORDER BY idx",
    // kViewDisplays: every display record of a view
    "SELECT obj, kind, name, value, data FROM display WHERE view = ?1",
    // kContentRead, kContentBump: the count of committed changing transactions
    "SELECT value FROM meta WHERE key = 'content'",
    "INSERT INTO meta(key, value) VALUES('content', 1) ON CONFLICT(key) DO UPDATE SET value = value + 1",
    // kMarkRead, kMarkWrite: a client's named mark ('mark:' and its name)
    "SELECT value FROM meta WHERE key = 'mark:' || ?1",
    "INSERT INTO meta(key, value) VALUES('mark:' || ?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2",
    // kFormatRead
    "SELECT value FROM meta WHERE key = 'format'",
    // kRowsFrom: at most ?2 rows from the Index ?1 on, in key order (the
    // order they were made in, container by container)
    "SELECT idx, snap, parent, ref, child, container, types, flags, num, name, label, partition, view, extra"
    " FROM object WHERE idx >= ?1 ORDER BY idx LIMIT ?2",
    // kPinNetsBetween: the connections of the pins from ?1 to ?2
    "SELECT pin, pos, net FROM pin_net WHERE pin BETWEEN ?1 AND ?2 ORDER BY pin, pos",
    // kChildRefs: a listing's Indexes with their refs
    "SELECT idx, ref FROM object WHERE parent = ?1 AND kind = ?2 ORDER BY idx",
    // kGrandchildIndexes: the Indexes of kind ?3 under every row of a listing
    // with their parents (both read from the parent index alone)
    "SELECT g.parent, g.idx FROM object o JOIN object g ON g.parent = o.idx"
    " WHERE o.parent = ?1 AND o.kind = ?2 AND g.kind = ?3 ORDER BY o.idx, g.idx",
};
static_assert(sizeof kStatements / sizeof kStatements[0] == std::size_t(Sql::kCount), "one text per statement");

}  // namespace

const char* SqlText(Sql sql) noexcept { return kStatements[int(sql)]; }

}  // namespace Pellan::detail
