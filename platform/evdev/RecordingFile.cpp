/*
 * Turns the text of a touchpad recording into its description and events, from a string or from an
 * open file. The file route reads block by block, cuts the blocks into lines and feeds them to one
 * line reader, which is picked by the first line that is neither blank nor a comment. The size
 * taken at opening bounds the reading, and the reader's Finish comes after the last line.
 */
#include "platform/evdev/RecordingFile.h"

#include "base/FileKind.h"
#include "platform/evdev/EvemuRecording.h"
#include "platform/evdev/LibinputRecording.h"
#include "ports/TouchpadDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A recording of hours of touchpad use stays far below this; anything bigger is not a recording.
constexpr std::uintmax_t MaxFileBytes = 256u << 20;
// Read at a time: small enough that a stop is seen within milliseconds, large enough that the
// reads cost nothing beside the parsing.
constexpr std::size_t BlockBytes = 256u << 10;

// Either format, fed a line at a time: the lines before the first that tells the formats apart
// (blank ones and comments, a handful in a real file) wait until the reader is chosen.
class TAnyRecordingLines : public IRecordingLines {
public:
    TAnyRecordingLines(TInputRecording& recording, std::string_view source,
                       const TRecordedEventSink& sink)
        : FRecording(recording), FSource(source), FSink(sink) {}

    void Line(std::string_view line) override {
        if (!FReader) {
            if (IsBlankRecordingLine(line)) {
                FWaiting.emplace_back(line);
                return;
            }
            // This line is not among the waiting ones: Choose replays those first and the call
            // below then passes this one, so the reader gets the lines in file order.
            Choose(IsLibinputRecording(line));
        }
        FReader->Line(line);
    }

    void Finish() override {
        // A text with no telling line has not chosen a reader yet. It goes to the evemu one, which
        // thus still gets the waiting lines and the end.
        if (!FReader)
            Choose(false);
        FReader->Finish();
    }

private:
    void Choose(bool libinput) {
        FReader = libinput ? LibinputLines(FRecording, FSource, FSink)
                           : EvemuLines(FRecording, FSource, FSink);
        for (const std::string& waiting : FWaiting)
            FReader->Line(waiting);
        FWaiting = {};
    }

    // The recording, the characters of the source name and the sink are borrowed: all three must
    // outlive this object.
    TInputRecording& FRecording;
    std::string_view FSource;
    const TRecordedEventSink& FSink;
    std::vector<std::string> FWaiting;
    std::unique_ptr<IRecordingLines> FReader;
};

} // namespace

TInputRecording ReadRecording(std::string_view text, std::string_view sourceName) {
    if (IsLibinputRecording(text))
        return ReadLibinputRecording(text, sourceName);
    return ReadEvemuRecording(text, sourceName);
}

TRecordingFile::TRecordingFile(std::string path) : FPath(std::move(path)) {
    const std::string what = "The touchpad recording " + FPath;
    // Non-blocking, so that opening a FIFO cannot wait for a writer.
    FFd = ::open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (FFd < 0)
        throw ETouchpad("Cannot open the touchpad recording " + FPath + ": " +
                        std::strerror(errno));
    // Asks the open descriptor rather than the path, so the checks hold for the very file that is
    // read later, even if the path is renamed in between.
    struct stat status = {};
    std::string problem;
    if (::fstat(FFd, &status) != 0)
        problem = "Cannot read the touchpad recording " + FPath + ": " + std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        problem = what + " is not a regular file but " +
                  NonRegularFileKind(status.st_mode, "a directory");
    else if (static_cast<std::uintmax_t>(status.st_size) > MaxFileBytes)
        problem = what + " is too large to be a recording (" +
                  std::to_string(status.st_size >> 20) + " MiB)";
    // The destructor does not run for an object whose constructor throws, so the descriptor is
    // closed here.
    if (!problem.empty()) {
        ::close(FFd);
        throw ETouchpad(problem);
    }
    FSize = static_cast<std::uintmax_t>(status.st_size);
}

TRecordingFile::~TRecordingFile() {
    if (FFd >= 0)
        ::close(FFd);
}

// Leaves -1 in the source, whose destructor then closes nothing: the descriptor keeps a single
// owner.
TRecordingFile::TRecordingFile(TRecordingFile&& other) noexcept
    : FPath(std::move(other.FPath)), FFd(std::exchange(other.FFd, -1)), FSize(other.FSize) {}

bool TRecordingFile::Read(TInputRecording& recording, const TRecordedEventSink& sink,
                          const std::function<void(std::uintmax_t)>& progress,
                          std::stop_token stop) {
    TAnyRecordingLines reader(recording, FPath, sink);
    // The text points into block or partial, which are both reused, so whoever keeps a line must
    // copy it, as FWaiting does. Dropping the carriage return lets files with CRLF line ends read
    // like the others.
    const auto line = [&reader](std::string_view text) {
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        reader.Line(text);
    };
    // Each read wants at most this many bytes. For an empty file the block has none, and the loop
    // does not run.
    std::vector<char> block(static_cast<std::size_t>(std::min<std::uintmax_t>(FSize, BlockBytes)));
    std::string partial; // a line that goes on in the next block
    std::uintmax_t done = 0;
    while (done < FSize) {
        // A stop leaves without Finish, and recording and sink keep what came so far, so the
        // caller has to discard it.
        if (stop.stop_requested())
            return false;
        const auto want =
            static_cast<std::size_t>(std::min<std::uintmax_t>(FSize - done, BlockBytes));
        // The offset comes from done, not from the descriptor's position, so each call of Read
        // starts at the first byte.
        const ssize_t got = ::pread(FFd, block.data(), want, static_cast<off_t>(done));
        // A signal came before anything was read: the same offset is tried again, after another
        // look at the stop request.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ETouchpad("Cannot read the touchpad recording " + FPath + ": " +
                            std::strerror(errno));
        if (got == 0)
            break; // shrank while being read: take what is there
        // A read may bring less than it was asked for; counting what came makes the next one go on
        // right behind it.
        done += static_cast<std::uintmax_t>(got);
        const std::string_view data(block.data(), static_cast<std::size_t>(got));
        std::size_t pos = 0;
        for (std::size_t end = data.find('\n'); end != std::string_view::npos;
             end = data.find('\n', pos)) {
            const std::string_view piece = data.substr(pos, end - pos);
            pos = end + 1;
            // A line that lies whole in the block is passed on without a copy; only one cut by a
            // block's edge is put together in partial. Blocks "ab\ncd" and "ef\n" pass "ab", keep
            // "cd", then pass "cdef".
            if (partial.empty()) {
                line(piece);
            } else {
                partial += piece;
                line(partial);
                partial.clear();
            }
        }
        // After a block that ends in a newline pos equals its size, which substr allows, and
        // nothing is added.
        partial += data.substr(pos);
        if (progress)
            progress(done);
    }
    // The last line of a file may lack its newline.
    if (!partial.empty())
        line(partial);
    reader.Finish();
    return true;
}

TInputRecording ReadRecordingFile(const std::string& path) {
    TRecordingFile file(path);
    TInputRecording recording;
    // With no stop token given Read cannot return false, so its result needs no look.
    file.Read(recording, [&recording](const TRecordedEvent& e) { recording.Events.push_back(e); });
    return recording;
}
