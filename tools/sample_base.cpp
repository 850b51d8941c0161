// Writes a small, believable host BBS tree for the demo, the end-to-end tests
// and the benchmark: a BBS root with GTMDIR.BBS and the program's TOLVANE
// directory with a rule file, and message areas with MESSAGE.CTL and GTMSGS.
//
//   cullward-sample DIR                   the demo tree under DIR/BBS
//   cullward-sample DIR --bench N         one area of N messages, no rule file
//   cullward-sample DIR --global AREAS N  AREAS areas of N messages each, all
//                                         listed in GTMDIR.BBS, no rule file
//
// In the --bench area every subject holds "Topic", and every sixth message's
// subject (messages 1, 7, 13 and on) also "Sixth", so that one rule picks one
// message in six, in every message-text file. No sender or receiver holds
// either word.
//
// Everything is written in DOS form (CR LF text), as the host BBS leaves it.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One message as both outputs see it. The three texts are held at full length: putField cuts them
// for the header record, while messageBlock writes them whole into the message text. The status
// byte goes into the header only.
struct Message {
    std::string sender, receiver, subject;
    uint8_t status;
};

// Creates missing parent directories first, so callers need no set-up before naming a path. An
// existing file of that name is replaced, and other files in the tree are left alone.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the CR LF pairs and the header bytes exactly as built; text mode on
    // Windows would turn each LF into CR LF again.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also ends up here, since it sets the stream's fail state and the write then
    // does nothing.
    if (!out) {
        std::fprintf(stderr, "cullward-sample: cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
}

std::string dosText(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// Copies at most 30 bytes and writes no terminator or length. The rest of the field stays zero
// only because headerRecord starts from a zeroed record. The caller must leave 30 bytes of room
// after the offset.
void putField(std::array<uint8_t, 128>& rec, size_t offset, const std::string& text) {
    const size_t n = text.size() < 30 ? text.size() : 30;
    std::memcpy(&rec[offset], text.data(), n);
}

// Builds the fixed 128-byte header. The text fields start 31 bytes apart (3, 34, 65), so even a
// full 30-byte text is followed by a zero byte, and the last one ends before the pattern at 96.
std::array<uint8_t, 128> headerRecord(uint16_t number, const Message& m) {
    std::array<uint8_t, 128> rec{};
    // The number is stored low byte first: 300 is 0x012C, giving 0x2C here and 0x01 in the next
    // byte.
    rec[1] = static_cast<uint8_t>(number & 0xFF);
    rec[2] = static_cast<uint8_t>(number >> 8);
    putField(rec, 3, m.sender);
    putField(rec, 34, m.receiver);
    putField(rec, 65, m.subject);
    // The host's own bytes: a recognisable pattern, so a changed byte shows.
    for (size_t i = 96; i < 119; ++i)
        rec[i] = static_cast<uint8_t>(0xA0 + (i - 96));
    rec[119] = m.status;
    for (size_t i = 120; i < 128; ++i)
        rec[i] = static_cast<uint8_t>(0xE0 + (i - 120));
    return rec;
}

// Returns the text of one message: a marker line, a line naming the message, then filler that
// repeats the subject. A word in the subject is therefore found in the body too.
std::string messageBlock(unsigned slot, uint16_t number, const Message& m, size_t bodyBytes) {
    std::string block = "\x18SOM";
    // Gives one digit, so slot must be 0 to 9; writeArea ensures that with i % 10.
    block += static_cast<char>('0' + slot);
    block += "\r\n";
    block +=
        "Message #" + std::to_string(number) + " from " + m.sender + " to " + m.receiver + "\r\n";
    size_t written = 0;
    unsigned line = 0;
    // Adds whole lines until bodyBytes is reached, so the body may run over by part of a line.
    // With the subject "FOR SALE: bike" a line takes 77 bytes with its CR LF, and a request for
    // 300 yields four lines, 308 bytes. The two lines above the body are not counted.
    while (written < bodyBytes) {
        std::string text = "Line " + std::to_string(++line) + " of the text about " + m.subject +
                           ", quoted and requoted as callers do.";
        written += text.size() + 2;
        block += text + "\r\n";
    }
    return block;
}

// Writes one area: all headers in a single MESSAGE.CTL, the texts in files of ten. Numbers follow
// the order of the vector from 1 and must fit 16 bits, so it may hold at most 65535 messages. An
// empty vector gives an empty MESSAGE.CTL and no text files.
void writeArea(const fs::path& dir, const std::vector<Message>& messages, size_t bodyBytes) {
    std::string ctl;
    ctl.reserve(messages.size() * 128);
    for (size_t i = 0; i < messages.size(); ++i) {
        const auto rec = headerRecord(static_cast<uint16_t>(i + 1), messages[i]);
        ctl.append(reinterpret_cast<const char*>(rec.data()), rec.size());
    }
    writeFile(dir / "MESSAGE.CTL", ctl);
    for (size_t first = 0; first < messages.size(); first += 10) {
        std::string text;
        for (size_t i = first; i < first + 10 && i < messages.size(); ++i) {
            text += messageBlock(static_cast<unsigned>(i % 10), static_cast<uint16_t>(i + 1),
                                 messages[i], bodyBytes);
        }
        char name[32];
        // Message 11 has index 10, so it opens 00002.MES in slot 0.
        std::snprintf(name, sizeof name, "%05zu.MES", first / 10 + 1);
        writeFile(dir / "GTMSGS" / name, text);
    }
}

// Separate bits, so they can be combined in the status byte: REC | BAG is 0x11.
constexpr uint8_t REC = 0x01, BAG = 0x10, INC = 0x20;

void writeDemo(const fs::path& root) {
    const fs::path bbs = root / "BBS";
    // The subjects and receivers differ from the rule texts below in letter case, and "Garage SALE
    // saturday" holds only part of "for sale".
    writeArea(bbs / "FORSALE",
              {{"John Smith", "All", "FOR SALE: bike", REC},
               {"Mary Jones", "Sysop", "Wanted: modem", REC},
               {"Ted Baker", "All", "For sale - 2400 baud modem", 0},
               {"Ann Lee", "Sysop", "Re: Wanted: modem", REC | BAG},
               {"Sam Hill", "Ann Lee", "Garage SALE saturday", INC}},
              300);
    writeArea(bbs / "GENERAL",
              {{"Sysop", "All", "Welcome to the board", REC},
               {"Bob Ray", "All", "test message", REC},
               {"Jim Fox", "Bob Ray", "Re: test message", 0},
               {"Liz Ward", "SYSOP", "Door games?", REC},
               {"Bob Ray", "All", "Another TEST MESSAGE", REC | INC},
               {"Max Cole", "All", "New files this week", BAG}},
              200);
    writeArea(bbs / "NETMAIL",
              {{"Hub Host", "Sysop", "Nodelist update", INC | REC},
               {"Ray Cole", "Sysop", "test message from afar", INC | REC},
               {"Sysop", "Hub Host", "Re: Nodelist update", 0}},
              200);
    // The listed paths are always under C:\BBS, whatever DIR the tree is written to. The entries
    // differ on purpose in prefix, suffix and punctuation.
    writeFile(bbs / "GTMDIR.BBS", dosText({
                                      ". Message area directory: number, path, description",
                                      "1 C:\\BBS\\FORSALE Buy and Sell",
                                      "2 #C:\\BBS\\GENERAL General [Chat] & Talk",
                                      "3 $C:\\BBS\\NETMAIL,N Netmail",
                                  }));
    // Each section opens with an area path or GLOBAL and closes with END; between them, lines go
    // in pairs, a search text and then its action. No demo message contains "spam".
    writeFile(bbs / "TOLVANE" / "CULLWARD.CNF", dosText({
                                                    "C:\\BBS\\FORSALE   the buy and sell area",
                                                    "for sale",
                                                    "SUBJECT KILL_ALL",
                                                    "sysop",
                                                    "RECEIVER CHANGE_TO System Operator",
                                                    "END",
                                                    "GLOBAL   every area of GTMDIR.BBS",
                                                    "test message",
                                                    "SUBJECT RECEIVED",
                                                    "spam",
                                                    "ANY EVERYTHING",
                                                    "END",
                                                }));
}

void writeBench(const fs::path& root, long count) {
    const fs::path bbs = root / "BBS";
    std::vector<Message> messages;
    messages.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        // The longest subject, "Topic number 4098 Sixth", has 23 characters, so the 30-byte header
        // field never cuts off the added word.
        std::string subject = "Topic number " + std::to_string(i % 4099);
        if (i % 6 == 0)
            subject += " Sixth";
        messages.push_back({"Caller " + std::to_string(i % 977), "All", subject, REC});
    }
    writeArea(bbs / "BIG", messages, 1000);
    writeFile(bbs / "GTMDIR.BBS", dosText({"1 C:\\BBS\\BIG The big area"}));
    // No file is written here, so the directory has to be made explicitly.
    fs::create_directories(bbs / "TOLVANE");
}

// Areas BBS/A001 and on, with short texts: a GLOBAL walk that picks nothing
// reads only their header files.
void writeGlobal(const fs::path& root, long areas, long count) {
    const fs::path bbs = root / "BBS";
    std::vector<std::string> directory;
    for (long a = 1; a <= areas; ++a) {
        // Built afresh for each area, so only one area's messages are in memory at a time.
        std::vector<Message> messages;
        messages.reserve(static_cast<size_t>(count));
        for (long i = 0; i < count; ++i) {
            // Multiplying by 31 shifts the senders from area to area: area 1 starts at Caller 31,
            // area 2 at Caller 62.
            messages.push_back({"Caller " + std::to_string((a * 31 + i) % 977), "All",
                                "Area " + std::to_string(a) + " topic " + std::to_string(i % 4099),
                                REC});
        }
        char name[24];
        // Pads to three digits but does not cut: 7 gives A007 and 1000 gives A1000. The same name
        // goes into the directory line, so the two agree.
        std::snprintf(name, sizeof name, "A%03ld", a);
        writeArea(bbs / name, messages, 100);
        directory.push_back(std::to_string(a) + " C:\\BBS\\" + name + " Area " + std::to_string(a));
    }
    writeFile(bbs / "GTMDIR.BBS", dosText(directory));
    fs::create_directories(bbs / "TOLVANE");
}

}  // namespace

// Returns the number or ends the program with status 2, the same status as for wrong usage.
long numberArgument(const char* text, long low, long high, const char* what) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Rejects text without digits, trailing characters such as "12x", and values out of range. A
    // number too big for long is clamped by strtol to its limit, which the range test then
    // refuses.
    if (end == text || *end != '\0' || value < low || value > high) {
        std::fprintf(stderr, "cullward-sample: %ld to %ld %s\n", low, high, what);
        std::exit(2);
    }
    return value;
}

int main(int argc, char** argv) {
    // An option in the place of DIR gets the usage text instead of a directory named after it.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr,
                     "usage: cullward-sample DIR [--bench MESSAGES | --global AREAS MESSAGES]\n");
        return 2;
    }
    const fs::path root(argv[1]);
    if (argc >= 4 && std::strcmp(argv[2], "--bench") == 0) {
        // The limit of 65535 comes from the two-byte message number in the header. The argument is
        // checked before writeBench starts, so a bad one leaves nothing on disk.
        writeBench(root, numberArgument(argv[3], 1, 65535, "messages"));
    } else if (argc >= 5 && std::strcmp(argv[2], "--global") == 0) {
        const long areas = numberArgument(argv[3], 1, 9999, "areas");
        writeGlobal(root, areas, numberArgument(argv[4], 1, 65535, "messages"));
    } else {
        writeDemo(root);
    }
    return 0;
}
