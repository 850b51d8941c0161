// What the scan tells the sysop while it works, and what the sysop's keys
// ask of it, and nothing of how: the screen, the log and the keys behind
// this interface are run control's, so the scan neither draws, nor writes a
// log line, nor knows which key does what.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "msgbase/matching.h"
#include "msgbase/message_header.h"

enum class ActionMode { Change, Mark, Delete };

// What a key typed during the scan asks of it.
enum class KeyAction {
    EndSearch,  // go on with the next rule
    LeaveArea,  // go on with the next area
    Abort,      // end the run as a user abort
};

enum class ScanAlert {
    OpenFailed,   // the header file cannot be opened (or its path is too long)
    ReadFailed,   // the record could not be stepped back to
    WriteFailed,  // the record could not be written
    FileChanged,  // the host replaced or cut the header file under the scan
    ReadError,    // a read of the header file failed (its reason in errno): the
                  // records behind it were never seen
};

// One message acted on, after its header went into the file.
struct ActedMessage {
    ActionMode mode = ActionMode::Delete;
    int hitsInArea = 0;  // this one included
    const std::string* areaPath = nullptr;
    const MessageHeader* header = nullptr;  // as written
    // For a header change: the field's name ("SUBJECT"), its text before,
    // and the change-to text of the rule.
    const char* fieldName = "";
    const FieldCopy* oldText = nullptr;
    const char* changeToText = "";
    std::size_t fieldOffset = 0;
    // The field's bytes as stored before the change (oldText may have been
    // folded by the search).
    const FieldCopy* storedText = nullptr;
};

class ScanReport {
  public:
    virtual ~ScanReport() = default;
    // The report window for one area, before its header file is opened.
    virtual void reportWindow(ActionMode mode) = 0;
    // Before a record is read; gives the next index at which it asks to be
    // told again (calls below it would change nothing; the last record is
    // always asked for). A record about to be acted on is told of anyway.
    virtual int32_t meter(int32_t recordIndex, float recordTotal) = 0;
    virtual void reportLine(const ActedMessage& message) = 0;
    virtual void logLine(const ActedMessage& message) = 0;
    // The scan reached the end of an area in which it acted hits times.
    virtual void logAreaCount(ActionMode mode, int hits) = 0;
    // The scan left an area whose header file changed under it (why is
    // FileChanged) or could not be read (ReadError).
    virtual void logAreaLeft(const std::string& areaPath, ScanAlert why) = 0;
    virtual void alert(ScanAlert alert, const std::string& headerPath) = 0;
    // Message texts were left in place because the system refused something
    // (a text file that could not be read or written, a full disk, an owner,
    // mode or ACL that could not be given, a header file that could not be
    // flushed); the note at exit names them. Texts the host BBS kept
    // changing are its own doing and not told here.
    virtual void textsLeftInPlace() = 0;
    // Asked between two records only once platform::keyWaiting() said a key
    // waits (the scan's idle poll stays that inline check): reads the key and
    // gives what it asks; nothing for a key that asks nothing of the scan,
    // which is gone then.
    virtual std::optional<KeyAction> keyAction() = 0;
};
