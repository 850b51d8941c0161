#include <string>
#include <vector>

#include "file_test_helpers.h"
#include "support/file_faults.h"

namespace {

using platform::TextMode;
using platform::TextStream;

// Host files get mixed-case names here and are opened in capitals, so reading also relies on names
// matching whatever their case.
class TextStreams : public filetest::DriveTest {
  protected:
    // Every piece readLinePiece gives with a buffer of bufSize, in order.
    std::vector<std::string> pieces(const std::string& content, std::size_t bufSize,
                                    std::size_t streamBuffer = 0) {
        tmp.write("Text.Txt", content);
        TextStream in;
        EXPECT_TRUE(in.open("C:\\TEXT.TXT", TextMode::Read));
        // Set between the open and the first read; 0 keeps the stream's own default size.
        if (streamBuffer > 0)
            in.setBuffer(streamBuffer);
        std::vector<std::string> got;
        // The filler makes the later check of buf[0] mean something: even for an empty file, the
        // NUL there can only come from the readLinePiece call that returned false.
        std::vector<char> buf(bufSize, '#');
        while (in.readLinePiece(buf.data(), buf.size()))
            got.emplace_back(buf.data());
        EXPECT_TRUE(in.atEof());
        EXPECT_EQ(buf[0], '\0');
        EXPECT_TRUE(in.close());
        return got;
    }
    std::string written(const std::string& relative) const { return tmp.read(relative); }
};

using Pieces = std::vector<std::string>;

// A CR goes even without an LF after it, and a file that ends in a lone CR gives no extra piece
// for it. Ctrl-Z ends the text wherever it stands, and whatever follows it is never seen.
TEST_F(TextStreams, ReadingDropsEveryCrAndStopsAtCtrlZ) {
    EXPECT_EQ(pieces("one\r\ntwo\r\r\nth\rree", 100), (Pieces{"one\n", "two\n", "three"}));
    EXPECT_EQ(pieces("\r\r\n\r", 100), (Pieces{"\n"}));
    EXPECT_EQ(pieces("last\r\n\x1A", 100), (Pieces{"last\n"}));
    // The literal is split because c and d are hex digits, which the \x1A escape would otherwise
    // swallow.
    EXPECT_EQ(pieces("ab\x1A"
                     "cd\r\nef\r\n",
                     100),
              (Pieces{"ab"}));
    EXPECT_EQ(pieces("\x1A"
                     "after",
                     100),
              Pieces{});
    EXPECT_EQ(pieces("", 100), Pieces{});
}

// One byte of the buffer is kept for the NUL, so a size of 4 gives at most three characters, with
// the newline counted among them.
TEST_F(TextStreams, LongLinesComeInPiecesOfBufSizeLessOne) {
    EXPECT_EQ(pieces("abcdefghij\r\nk\r\n", 4), (Pieces{"abc", "def", "ghi", "j\n", "k\n"}));
    EXPECT_EQ(pieces("abc\r\n", 5), (Pieces{"abc\n"}));
    // The CR is dropped before counting: "abc\n" needs five bytes with its NUL. With four, the
    // newline is left over and comes as a piece of its own.
    EXPECT_EQ(pieces("abc\r\n", 4), (Pieces{"abc", "\n"}));
    EXPECT_EQ(pieces("ab\r\ncd", 2), (Pieces{"a", "b", "\n", "c", "d"}));
    const std::string line(700, 'x');
    // 700 characters split as 298 + 298 + 104, and the newline joins the last 104.
    EXPECT_EQ(pieces(line + "\r\nz", 299),
              (Pieces{line.substr(0, 298), line.substr(298, 298), line.substr(596) + "\n", "z"}));
}

// With a stream buffer of 1, CR and LF always arrive in separate refills, so no result may depend
// on seeing both together.
TEST_F(TextStreams, TinyStreamBuffersReadTheSame) {
    const std::string content = "alpha\r\nbeta\rgamma\r\n\r\ndelta\x1Atail";
    const Pieces expected{"alpha\n", "betagamma\n", "\n", "delta"};
    for (std::size_t size : {1, 2, 3, 7, 4096}) {
        EXPECT_EQ(pieces(content, 300, size), expected) << size;
    }
}

TEST_F(TextStreams, GetCharWithOnePushBackAndEofAsFeof) {
    tmp.write("Chars", "a\r\nb");
    TextStream in;
    ASSERT_TRUE(in.open("C:\\CHARS", TextMode::Read));
    EXPECT_EQ(in.getChar(), 'a');
    in.ungetChar('a');
    EXPECT_EQ(in.getChar(), 'a');
    // Pushing back the end value does nothing, so the result of getChar can be handed back
    // unchecked.
    in.ungetChar(-1);
    EXPECT_EQ(in.getChar(), '\n');
    in.ungetChar('Z');  // any character may be pushed back
    EXPECT_EQ(in.getChar(), 'Z');
    EXPECT_EQ(in.getChar(), 'b');
    EXPECT_FALSE(in.atEof()) << "the end has not been met yet";
    EXPECT_EQ(in.getChar(), -1);
    EXPECT_TRUE(in.atEof());
    EXPECT_EQ(in.getChar(), -1);
    // A push-back after the end clears the end state; it is set again only when a later read meets
    // the end once more.
    in.ungetChar('b');
    EXPECT_FALSE(in.atEof());
    EXPECT_EQ(in.getChar(), 'b');
    EXPECT_EQ(in.getChar(), -1);
    EXPECT_TRUE(in.atEof());
}

// Lets a caller look at the first byte of a file and still read the line whole.
TEST_F(TextStreams, PushedBackCharacterStartsTheNextPiece) {
    tmp.write("Marker", "\x18SOM3\r\ntext\r\n");
    TextStream in;
    ASSERT_TRUE(in.open("C:\\MARKER", TextMode::Read));
    const int first = in.getChar();
    EXPECT_EQ(first, 0x18);
    in.ungetChar(first);
    char buf[300];
    ASSERT_TRUE(in.readLinePiece(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), "\x18SOM3\n");
}

// As a signed char these bytes would be negative, and 0xFF could not be told from the -1 that
// marks the end.
TEST_F(TextStreams, HighBytesComeBackAsNonNegativeCharacters) {
    tmp.write("Cp437", "\xc9\xcd\xbb");
    TextStream in;
    ASSERT_TRUE(in.open("C:\\CP437", TextMode::Read));
    EXPECT_EQ(in.getChar(), 0xC9);
    in.ungetChar(0xC9);
    EXPECT_EQ(in.getChar(), 0xC9);
    EXPECT_EQ(in.getChar(), 0xCD);
    EXPECT_EQ(in.getChar(), 0xBB);
    EXPECT_EQ(in.getChar(), -1);
}

TEST_F(TextStreams, WritingTurnsEachNewlineIntoCrLf) {
    TextStream out;
    ASSERT_TRUE(out.open("C:\\Out.Txt", TextMode::Write));
    EXPECT_TRUE(out.putString("one\ntwo\n\n"));
    EXPECT_TRUE(out.putChar('x'));
    EXPECT_TRUE(out.putChar('\n'));
    // The last argument is itself "%s" and must come out as plain text, not be formatted again.
    EXPECT_TRUE(out.printf("%05u|%-4s|%s\n", 3u, "ab", "%s"));
    // The length is given explicitly, so the NUL is written like any other byte and does not end
    // the text.
    EXPECT_TRUE(out.putString(std::string_view("nul\0byte", 8)));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(written("Out.Txt"),
              "one\r\ntwo\r\n\r\nx\r\n00003|ab  |%s\r\n" + std::string("nul\0byte", 8));
    EXPECT_FALSE(out.isOpen());
}

TEST_F(TextStreams, LongFormattedTextIsWrittenWhole) {
    const std::string longText(5000, 'q');
    TextStream out;
    ASSERT_TRUE(out.open("C:\\LONG", TextMode::Write));
    EXPECT_TRUE(out.printf("[%s]\n", longText.c_str()));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(written("LONG"), "[" + longText + "]\r\n");
}

TEST_F(TextStreams, WriteTruncatesAppendAddsAndBothCreate) {
    tmp.write("Log.Txt", "old line\r\nmore\r\n");
    TextStream out;
    ASSERT_TRUE(out.open("C:\\LOG.TXT", TextMode::Append));
    EXPECT_TRUE(out.putString("added\n"));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(written("Log.Txt"), "old line\r\nmore\r\nadded\r\n");

    ASSERT_TRUE(out.open("C:\\LOG.TXT", TextMode::Write));
    EXPECT_TRUE(out.putString("fresh\n"));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(written("Log.Txt"), "fresh\r\n");

    ASSERT_TRUE(out.open("C:\\NEWLOG.TXT", TextMode::Append));
    EXPECT_TRUE(out.putString("first\n"));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(written("NEWLOG.TXT"), "first\r\n");
    // Opening LOG.TXT reused Log.Txt instead of making a second file beside it.
    EXPECT_EQ(tmp.list(), (std::vector<std::string>{"Log.Txt", "NEWLOG.TXT"}));
}

TEST_F(TextStreams, AppendWritesAtTheEndEvenAfterOthersWrote) {
    TextStream log;
    ASSERT_TRUE(log.open("C:\\SHARED.LOG", TextMode::Append));
    EXPECT_TRUE(log.putString("a\n"));  // still in the buffer
    TextStream other;
    ASSERT_TRUE(other.open("C:\\SHARED.LOG", TextMode::Append));
    EXPECT_TRUE(other.putString("b\n"));
    EXPECT_TRUE(other.close());
    EXPECT_TRUE(log.putString("c\n"));
    EXPECT_TRUE(log.close());
    // "a" was accepted first but reached the file only when log closed, after "b". Written at the
    // offset the file had when log opened, it would have overwritten "b".
    EXPECT_EQ(written("SHARED.LOG"), "b\r\na\r\nc\r\n");
}

TEST_F(TextStreams, BufferedBytesReachTheFileAtFlushAndClose) {
    TextStream out;
    ASSERT_TRUE(out.open("C:\\BUF", TextMode::Write));
    out.setBuffer(4);
    EXPECT_TRUE(out.putString("abcdef"));
    // The buffer of 4 went out when full; "ef" waits for the close.
    EXPECT_EQ(written("BUF"), "abcd");
    EXPECT_TRUE(out.close());
    EXPECT_EQ(written("BUF"), "abcdef");
}

TEST_F(TextStreams, WrittenLinesAreInTheFileAtOnceAfterWhatWasPending) {
    TextStream log;
    ASSERT_TRUE(log.open("C:\\LINES.LOG", TextMode::Append));
    EXPECT_TRUE(log.putString("pending\n"));
    EXPECT_EQ(written("LINES.LOG"), "");
    // writeLine sends the pending text first, which keeps the order, and adds no newline of its
    // own: the text brings one in front.
    EXPECT_TRUE(log.writeLine("\nfirst"));
    EXPECT_EQ(written("LINES.LOG"), "pending\r\n\r\nfirst");
    EXPECT_TRUE(log.printLine("\n#%04u %-5.5s|", 7u, "abcdefg"));
    EXPECT_EQ(written("LINES.LOG"), "pending\r\n\r\nfirst\r\n#0007 abcde|");
    EXPECT_TRUE(log.close());

    // A line that does not fit goes out as far as the disk takes it, and the
    // stream then stays failed.
    filefaults::failTextWritesAfterBytes(4);
    ASSERT_TRUE(log.open("C:\\LINES.LOG", TextMode::Append));
    // The line is \r\nsecond on disk; the budget of 4 bytes lets through the CR, the LF and "se".
    EXPECT_FALSE(log.writeLine("\nsecond"));
    EXPECT_FALSE(log.writeLine("\n"));
    EXPECT_FALSE(log.close());
    EXPECT_EQ(written("LINES.LOG"), "pending\r\n\r\nfirst\r\n#0007 abcde|\r\nse");
}

TEST_F(TextStreams, OpensThatMustFail) {
    TextStream stream;
    EXPECT_FALSE(stream.open("C:\\MISSING.TXT", TextMode::Read));
    EXPECT_FALSE(stream.isOpen());
    EXPECT_FALSE(stream.open("C:\\NODIR\\NEW.TXT", TextMode::Write));
    EXPECT_FALSE(tmp.exists("MISSING.TXT"));
    // After a failed open the stream acts as closed: writing, reading and closing report failure.
    EXPECT_FALSE(stream.putString("x"));
    EXPECT_EQ(stream.getChar(), -1);
    EXPECT_FALSE(stream.close());
}

TEST_F(TextStreams, ReadStreamsRefuseWritesAndWriteStreamsReads) {
    tmp.write("Both", "data");
    TextStream in;
    ASSERT_TRUE(in.open("C:\\BOTH", TextMode::Read));
    EXPECT_FALSE(in.putString("x"));
    EXPECT_TRUE(in.close());
    TextStream out;
    ASSERT_TRUE(out.open("C:\\BOTH", TextMode::Append));
    char buf[10];
    EXPECT_FALSE(out.readLinePiece(buf, sizeof buf));
    EXPECT_EQ(out.getChar(), -1);
    // A refused read does not mark the stream as failed, so the close still succeeds.
    EXPECT_TRUE(out.close());
    EXPECT_EQ(written("Both"), "data");
}

TEST_F(TextStreams, MovingHandsTheOpenFileOver) {
    TextStream first;
    ASSERT_TRUE(first.open("C:\\MOVED", TextMode::Write));
    EXPECT_TRUE(first.putString("kept\n"));
    // "kept" is still in the buffer here, so the move must carry pending text along with the open
    // file.
    TextStream second(std::move(first));
    EXPECT_FALSE(first.isOpen());
    EXPECT_TRUE(second.putString("more\n"));
    TextStream third;
    ASSERT_TRUE(third.open("C:\\OTHER", TextMode::Write));
    EXPECT_TRUE(third.putString("other\n"));
    third = std::move(second);  // closes (and flushes) OTHER first
    EXPECT_EQ(written("OTHER"), "other\r\n");
    EXPECT_TRUE(third.close());
    EXPECT_EQ(written("MOVED"), "kept\r\nmore\r\n");
}

TEST_F(TextStreams, DestructorFlushesAndCloses) {
    {
        TextStream out;
        ASSERT_TRUE(out.open("C:\\SCOPED", TextMode::Write));
        EXPECT_TRUE(out.putString("line\n"));
    }
    EXPECT_EQ(written("SCOPED"), "line\r\n");
}

TEST_F(TextStreams, WritesFailOnceTheFaultBudgetIsSpent) {
    filefaults::failTextWritesAfterBytes(5);
    TextStream out;
    ASSERT_TRUE(out.open("C:\\FULL", TextMode::Write));
    out.setBuffer(4);
    // On disk the text is ab\r\ncdefgh. The first flush writes 4 bytes; the second holds "cdef"
    // but only 1 byte of the budget is left, so the file ends at "c".
    EXPECT_FALSE(out.putString("ab\ncdefgh")) << "the second flush passes the budget";
    EXPECT_FALSE(out.putChar('x')) << "a failed stream stays failed";
    EXPECT_FALSE(out.close());
    EXPECT_EQ(written("FULL"), "ab\r\nc");

    // Still no room for another stream, until the faults are reset.
    ASSERT_TRUE(out.open("C:\\FULL2", TextMode::Write));
    // The text fits the default buffer, so the call succeeds although nothing can be written; only
    // the close tells of the loss.
    EXPECT_TRUE(out.putString("buffered only"));
    EXPECT_FALSE(out.close());
    EXPECT_EQ(written("FULL2"), "");
    filefaults::reset();
    ASSERT_TRUE(out.open("C:\\FULL2", TextMode::Write));
    EXPECT_TRUE(out.putString("fine\n"));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(written("FULL2"), "fine\r\n");
}

TEST_F(TextStreams, AWriteBudgetThatIsNotReachedChangesNothing) {
    filefaults::failTextWritesAfterBytes(8);
    TextStream out;
    ASSERT_TRUE(out.open("C:\\EXACT", TextMode::Write));
    EXPECT_TRUE(out.putString("abc\ndef"));  // 8 bytes on disk: exactly the budget
    EXPECT_TRUE(out.close());
    EXPECT_EQ(written("EXACT"), "abc\r\ndef");
    ASSERT_TRUE(out.open("C:\\EXACT", TextMode::Append));
    // The ninth byte is over the budget, but it sits in the buffer until the close, which then
    // fails.
    EXPECT_TRUE(out.putChar('!'));
    EXPECT_FALSE(out.close());
}

TEST_F(TextStreams, FailNextTextCloseHitsOneWritingStream) {
    tmp.write("In", "x");
    filefaults::failNextTextClose();
    TextStream in;
    ASSERT_TRUE(in.open("C:\\IN", TextMode::Read));
    EXPECT_TRUE(in.close()) << "a reading stream's close is not the one meant";
    TextStream out;
    ASSERT_TRUE(out.open("C:\\OUT", TextMode::Write));
    EXPECT_TRUE(out.putString("all\n"));
    EXPECT_FALSE(out.close());
    // A failed close still leaves the stream closed, so the same object can be opened again.
    EXPECT_FALSE(out.isOpen());
    ASSERT_TRUE(out.open("C:\\OUT", TextMode::Append));
    EXPECT_TRUE(out.close()) << "only the next close fails";
}

}  // namespace
