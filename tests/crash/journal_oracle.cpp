/*
 * Turns the raw bytes of a run journal into entries, arranges them by area and file, and plays
 * them backwards over a tree. Bytes go through readJournal first, its entries build a JournalView,
 * and undo then works on its own copy of a tree and returns it. Header records are put back from
 * their stored bytes, while a text file is rebuilt by withBlocks and accepted only when length and
 * CRC match its TextCut. A mismatch becomes a sentence in problems, and the remaining changes are
 * still tried.
 */
#include "journal_oracle.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <variant>

namespace crashtest {

namespace {

std::string recordText(const journal::Record& record) {
    return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}

// "area 2 file 5" and the like, for problems.
std::string fileText(uint32_t area, uint16_t file) {
    return "area " + std::to_string(area) + " file " + std::to_string(file);
}

}  // namespace

ReadJournal readJournal(const std::string& bytes) {
    ReadJournal read;
    // A file too short for the header, an empty one included, comes back with header and torn both
    // false and no entries.
    if (bytes.size() < journal::HEADER_BYTES || !journal::isFileHeader(bytes))
        return read;
    read.header = true;
    journal::EntryReader reader;
    reader.feed(std::string_view(bytes).substr(journal::HEADER_BYTES));
    reader.endOfFile();
    while (auto entry = reader.next())
        read.entries.push_back(*entry);
    read.torn = reader.ended();
    return read;
}

// Needs at least the three characters of "C:\", with the letter in either case. "C:\" alone gives
// an empty path and "C:" gives nothing. A trailing backslash survives as the slash that textPath
// and undo rely on when they append a name.
std::optional<std::string> treePathOf(const std::string& dosPath) {
    if (dosPath.size() < 3 || (dosPath[0] != 'C' && dosPath[0] != 'c') || dosPath[1] != ':' ||
        dosPath[2] != '\\')
        return std::nullopt;
    std::string path = dosPath.substr(3);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

JournalView::JournalView(const std::vector<journal::Entry>& entries) {
    // The open try of each file, by its index in tries_.
    std::map<std::pair<uint32_t, uint16_t>, std::size_t> open;
    // These flags run parallel to tries_ and headers_, one for each element. Elements are only
    // marked during the pass and dropped after it, because open holds indexes into tries_ that an
    // earlier removal would shift.
    std::vector<bool> abandoned;
    std::vector<bool> notMade;
    for (const journal::Entry& entry : entries) {
        if (const auto* area = std::get_if<journal::Area>(&entry)) {
            areas_[area->id] = area->path;
        } else if (const auto* change = std::get_if<journal::HeaderChange>(&entry)) {
            headers_.push_back(*change);
            notMade.push_back(false);
        } else if (const auto* undone = std::get_if<journal::HeaderNotMade>(&entry)) {
            // Searches from the newest change back and skips those already cancelled, so after two
            // changes at one offset the first HeaderNotMade drops the second change and another
            // one drops the first.
            for (std::size_t i = headers_.size(); i-- > 0;) {
                if (!notMade[i] && headers_[i].area == undone->area &&
                    headers_[i].offset == undone->offset) {
                    notMade[i] = true;
                    break;
                }
            }
        } else if (const auto* file = std::get_if<journal::TextFile>(&entry)) {
            open[{file->area, file->file}] = tries_.size();
            tries_.push_back({file->area, file->file, {}, std::nullopt});
            abandoned.push_back(false);
        } else if (const auto* block = std::get_if<journal::TextBlock>(&entry)) {
            const auto it = open.find({block->area, block->file});
            if (it != open.end())
                tries_[it->second].blocks.push_back(*block);
        } else if (const auto* cut = std::get_if<journal::TextCut>(&entry)) {
            const auto it = open.find({cut->area, cut->file});
            if (it != open.end())
                tries_[it->second].cut = *cut;
        } else if (const auto* gone = std::get_if<journal::TextAbandoned>(&entry)) {
            const auto it = open.find({gone->area, gone->file});
            if (it != open.end()) {
                abandoned[it->second] = true;
                // Forgetting the file here makes later blocks or cuts for it go nowhere until
                // another TextFile opens a new try.
                open.erase(it);
            }
        }
    }
    std::vector<journal::HeaderChange> made;
    for (std::size_t i = 0; i < headers_.size(); ++i) {
        if (!notMade[i])
            made.push_back(headers_[i]);
    }
    headers_ = std::move(made);
    std::vector<TextTry> kept;
    for (std::size_t i = 0; i < tries_.size(); ++i) {
        if (!abandoned[i])
            kept.push_back(std::move(tries_[i]));
    }
    tries_ = std::move(kept);
}

std::optional<std::string> JournalView::areaDir(uint32_t area) const {
    const auto it = areas_.find(area);
    if (it == areas_.end())
        return std::nullopt;
    return treePathOf(it->second);
}

std::optional<uint32_t> JournalView::areaOf(const std::string& dir) const {
    for (const auto& [id, path] : areas_) {
        if (treePathOf(path) == dir)
            return id;
    }
    return std::nullopt;
}

std::optional<std::string> JournalView::textPath(uint32_t area, uint16_t file) const {
    const auto dir = areaDir(area);
    if (!dir)
        return std::nullopt;
    char name[32];
    std::snprintf(name, sizeof name, "GTMSGS/%05u.MES", static_cast<unsigned>(file));
    return *dir + name;
}

bool JournalView::wrote(uint32_t area, int64_t offset, const std::string& record) const {
    return std::any_of(headers_.begin(), headers_.end(), [&](const journal::HeaderChange& h) {
        return h.area == area && h.offset == offset && recordText(h.after) == record;
    });
}

std::string withBlocks(const std::string& kept, std::vector<journal::TextBlock> blocks) {
    // Blocks standing at one place are put back in the order the journal
    // holds them.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const journal::TextBlock& a, const journal::TextBlock& b) {
                         return a.offset < b.offset;
                     });
    std::string bytes;
    // Counts the kept bytes already copied, not the length of the result. With kept "AACC" and
    // blocks "BB" at 2 and "DD" at 4, the loop copies "AA", adds "BB", copies "CC" and adds "DD",
    // giving "AABBCCDD".
    std::size_t at = 0;
    for (const journal::TextBlock& block : blocks) {
        // Clamping an offset beyond the kept bytes puts that block at the end and keeps append's
        // start position in range. Blocks sharing an offset copy nothing between them.
        const auto offset = std::min(static_cast<std::size_t>(block.offset), kept.size());
        bytes.append(kept, at, offset - std::min(at, offset));
        at = std::max(at, offset);
        bytes += block.bytes;
    }
    if (at < kept.size())
        bytes.append(kept, at, std::string::npos);
    return bytes;
}

bool isAfter(const journal::TextCut& cut, const std::string& bytes) {
    return static_cast<int64_t>(bytes.size()) == cut.lengthAfter &&
           journal::crc32(bytes) == cut.crcAfter;
}

bool isBefore(const journal::TextCut& cut, const std::string& bytes) {
    return static_cast<int64_t>(bytes.size()) == cut.lengthBefore &&
           journal::crc32(bytes) == cut.crcBefore;
}

Tree JournalView::undo(Tree tree, std::vector<std::string>& problems) const {
    // Newest first matters when one record changed twice: from A to B to C, the later change gives
    // back B and the earlier one then A.
    for (auto change = headers_.rbegin(); change != headers_.rend(); ++change) {
        const auto dir = areaDir(change->area);
        const auto file = dir ? tree.find(*dir + "MESSAGE.CTL") : tree.end();
        const auto offset = static_cast<std::size_t>(change->offset);
        if (file == tree.end() || file->second.size() < offset + journal::RECORD_BYTES) {
            problems.push_back("the header record at " + std::to_string(offset) + " of area " +
                               std::to_string(change->area) + " is not there to put back");
            continue;
        }
        file->second.replace(offset, journal::RECORD_BYTES, recordText(change->before));
    }
    // A file cut more than once needs the same order, since the bytes an older cut left are those
    // the newer one started from, and isAfter looks for exactly them.
    for (auto attempt = tries_.rbegin(); attempt != tries_.rend(); ++attempt) {
        // Without its TextCut the copy never took the file's place.
        if (!attempt->cut)
            continue;
        const journal::TextCut& cut = *attempt->cut;
        const auto path = textPath(attempt->area, attempt->file);
        if (!path) {
            problems.push_back(fileText(attempt->area, attempt->file) + ": no such area");
            continue;
        }
        const auto held = tree.find(*path);
        std::string kept;
        // A removed file left no bytes, so kept stays empty and the blocks alone must make up the
        // whole file.
        if (held == tree.end()) {
            if (!cut.removed) {
                problems.push_back(*path + " is gone, but its cut did not remove it");
                continue;
            }
        } else if (isAfter(cut, held->second) && !cut.removed) {
            kept = held->second;
        } else if (isBefore(cut, held->second)) {
            continue;  // the cut never reached the disk
        } else {
            problems.push_back(*path + " holds neither its bytes from before its cut nor after");
            continue;
        }
        const std::string before = withBlocks(kept, attempt->blocks);
        // The rebuilt bytes enter the tree only once length and CRC match, so a lost block leaves
        // the file as it was and adds a problem.
        if (!isBefore(cut, before)) {
            problems.push_back(*path + ": its blocks put back do not give its bytes from before");
            continue;
        }
        tree[*path] = before;
    }
    return tree;
}

}  // namespace crashtest
