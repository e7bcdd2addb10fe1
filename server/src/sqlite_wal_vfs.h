#pragma once

namespace vellora::server {

// The name of a SQLite file layer, registered on first use, that sends a transaction's pages to the
// write-ahead log together: SQLite writes each page as two writes (its frame head and its bytes),
// which on a group of a few dozen changed pages is a hundred system calls per commit. Here the
// appended frames are held and written at once when the commit frame is complete, so the commit
// reaches the log, and its caller hears of it (or of the failure), before it is published to other
// connections. Anything else done with the log (a read, a size, a sync, a write elsewhere in it)
// first writes out what is held, and so does the end of a write transaction, so frames spilled by
// a transaction that is rolled back go out before another writer may use the log. Database files
// pass every call on (their shared-memory locks tell when a write transaction ends); every other
// file goes straight to the default layer.
const char *walCoalescingVfs();

} // namespace vellora::server
