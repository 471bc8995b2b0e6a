// One JSON object in a file that holds money (paid or pending orders). A
// read is bounded, a change is a read-modify-write under the file's lock
// (across processes too) and an atomic replace flushed to the disk. Such a
// file is never overwritten unseen: one that cannot be read is left as it
// is, and one that is damaged (no JSON object, or larger than any real one)
// is set aside under "<name>.damaged-<UTC time>" for a person to look at
// before a fresh one is started.
//
// The caller says where the file lives, each time it is used: its folder
// may change with the account. The folder is created when the file is about
// to be written, never by a read. Any thread may call; the flushed writes
// belong off the game's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "utils/Json.h"

namespace VorlSdk {

class FlushedJsonFile {
public:
    // The largest file read. An order takes about 500 bytes and a file holds
    // the few orders a crash or an outage left behind; a file past this is
    // damaged, and is kept, unread, for a person to look at.
    static constexpr size_t kMaxBytes = 4 * 1024 * 1024;

    // Gives the folder the file lives in now; empty text when there is none
    // (no data folder), and then every file operation refuses.
    using Folder = std::function<std::string()>;

    // The file `name` in `folder`; `writeLabel` starts the log line of each
    // write, the document follows.
    FlushedJsonFile(Folder folder, std::string name, std::string writeLabel)
        : folder_(std::move(folder)), name_(std::move(name)), writeLabel_(std::move(writeLabel)) {}

    // The file's full path now; empty text without a folder.
    std::string Path() const;

    // The document; null when there is no usable file.
    std::shared_ptr<Json> Read() const;

    // Runs a read-modify-write under the file's lock; `change` returns false
    // to leave the file as it is (it gets null for a missing file, and an
    // empty object once a damaged one was set aside). False when a write was
    // wanted and did not happen, or a damaged file could not be set aside.
    bool Update(const std::function<bool(Json& doc)>& change) const;

private:
    const Folder folder_;
    const std::string name_;
    const std::string writeLabel_;
};

}  // namespace VorlSdk
