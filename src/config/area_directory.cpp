// The walk over the host's area directory for GLOBAL blocks. The directory is
// read through a working copy, so the host may rewrite its own file while a
// long walk goes on.
#include "config/area_directory.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "msgbase/rule.h"
#include "platform/files.h"

namespace {

constexpr int END_OF_INPUT = -1;
constexpr std::size_t PATH_BUFFER_CHARS = 99;
constexpr std::size_t DESCRIPTION_CHARS = 99;
constexpr std::size_t COPY_PIECE_BYTES = 512;

bool endsLine(int c) {
    return c == '\n' || c == END_OF_INPUT;
}

bool isPrefixChar(int c) {
    return c == '#' || c == '$' || c == '<' || c == '^' || c == '~';
}

// Characters the host uses for its own markup in descriptions.
bool isDroppedFromDescription(int c) {
    return c == '$' || c == '%' || c == '&' || c == '[' || c == ']' || c == '~';
}

void skipRestOfLine(platform::TextStream& in) {
    int c = in.getChar();
    while (!endsLine(c))
        c = in.getChar();
}

// Reads the area path from c on; returns the character that ended it. The
// path is kept whole: cut to fit, it could name another area.
int readAreaPath(platform::TextStream& in, int c, std::string& path) {
    while (c != ' ' && c != ',' && !endsLine(c)) {
        path.push_back(static_cast<char>(c));
        c = in.getChar();
    }
    return c;
}

void readDescription(platform::TextStream& in, std::string& description) {
    int c = in.getChar();
    while (c == ' ')
        c = in.getChar();
    while (!endsLine(c)) {
        if (!isDroppedFromDescription(c) && description.size() < DESCRIPTION_CHARS) {
            description.push_back(static_cast<char>(c));
        }
        c = in.getChar();
    }
}

// One line of the area directory; false when it holds no area. The whole
// line, its line end included, is consumed either way.
bool readAreaLine(platform::TextStream& in, AreaLine& line) {
    int c = in.getChar();
    if (c == ' ' || c == '.') {
        skipRestOfLine(in);
        return false;
    }
    if (endsLine(c))
        return false;
    while (c != ' ' && !endsLine(c))
        c = in.getChar();  // the first word is not used
    while (c == ' ')
        c = in.getChar();
    while (isPrefixChar(c))
        c = in.getChar();
    if (endsLine(c))
        return false;

    c = readAreaPath(in, c, line.path);
    if (c == ',') {
        while (c != ' ' && !endsLine(c))
            c = in.getChar();
    }
    if (c == ' ')
        readDescription(in, line.description);
    return true;
}

// On success the buffer is overwritten with the working copy's name.
void makeWorkingCopy(std::array<char, 100>& pathBuffer, const std::string& bbsRoot) {
    const std::string copyPath = workingCopyPath(bbsRoot);
    if (copyPath.size() > PATH_BUFFER_CHARS)
        return;  // its name would not fit: read the original

    platform::TextStream in;
    if (!in.open(pathBuffer.data(), platform::TextMode::Read))
        return;
    platform::TextStream out;
    if (!out.open(copyPath, platform::TextMode::Write)) {
        platform::makeDirectory(bbsRoot + "TOLVANE");
        if (!out.open(copyPath, platform::TextMode::Write))
            return;
    }
    // A piece of a line at a time, as a character at a time would copy it
    // (line ends as DOS text, NUL bytes kept): a directory of a thousand
    // areas cost a call per byte.
    std::array<char, COPY_PIECE_BYTES> piece{};
    std::size_t length = 0;
    while (in.readLinePiece(piece.data(), piece.size(), &length)) {
        if (!out.putString(std::string_view(piece.data(), length))) {
            out.close();
            platform::removeFile(copyPath);
            return;
        }
    }
    // A read that failed ends the input too: such a copy would silently
    // leave the last areas out of the walk.
    if (in.hasError()) {
        out.close();
        platform::removeFile(copyPath);
        return;
    }
    in.close();
    // A copy whose last bytes did not reach the disk would silently leave the
    // last areas out of the walk.
    if (!out.close()) {
        platform::removeFile(copyPath);
        return;
    }
    storeField(pathBuffer, copyPath);
}

}  // namespace

std::string workingCopyPath(const std::string& bbsRoot) {
    return bbsRoot + "TOLVANE\\$$CW$$.$$$";
}

bool AreaDirectory::open(const std::string& directoryPath, const std::string& bbsRoot) {
    // A cut name could open some other file; one that does not fit is not opened.
    if (directoryPath.size() > PATH_BUFFER_CHARS)
        return false;
    std::array<char, 100> pathBuffer{};
    storeField(pathBuffer, directoryPath);
    makeWorkingCopy(pathBuffer, bbsRoot);
    nextLine_ = 1;
    return in_.open(pathBuffer.data(), platform::TextMode::Read);
}

bool AreaDirectory::openInPlace(const std::string& directoryPath) {
    if (directoryPath.size() > PATH_BUFFER_CHARS)
        return false;
    nextLine_ = 1;
    return in_.open(directoryPath, platform::TextMode::Read);
}

std::optional<AreaLine> AreaDirectory::next() {
    // Every call of readAreaLine consumes exactly one line.
    while (in_.isOpen() && !in_.atEof()) {
        AreaLine line;
        line.line = nextLine_++;
        if (readAreaLine(in_, line))
            return line;
    }
    return std::nullopt;
}
