// vkmd-ctl: shows the status of a vkmd server and changes its simulation at run time.

#include "platform/wire/ErrorText.h"
#include "platform/wire/FrameDecoder.h"
#include "platform/wire/PayloadReader.h"
#include "platform/wire/PayloadWriter.h"
#include "platform/wire/WireFormat.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

// Follows "usage: NAME", the name the tool was started by (vkmd-ctl in the build tree,
// vkmd-sim-ctl where the package installs it).
const char *kUsage
    = " [--server ADDR:PORT] COMMAND [ARGS...]\n"
      "Talks to the simulating crate server (default 127.0.0.1:11111).\n"
      "\n"
      "  status [--format=text|kv]               server, crates and modules; kv: one\n"
      "                                          key=value line a fact, for scripts\n"
      "  di SERIAL SLOT LINE low|high|rise|fall|pulse\n"
      "                                          digital input of a module (SLOT 0: the crate\n"
      "                                          controller's inputs)\n"
      "  drop SERIAL SLOT                        close the client's module channel\n"
      "  stall SERIAL SLOT on|off                stop or resume the module's intake\n"
      "  refuse on|off                           refuse new crate and module opens\n"
      "  module SERIAL SLOT ARGS...              command of the module simulation\n"
      "\n"
      "Changes are accepted only from the server's own computer.\n";

// Seconds allowed for each socket send and receive; a reply slower than this ends the wait in
// readReply().
constexpr int kTimeoutS = 5;

// Sends the whole buffer across partial sends; MSG_NOSIGNAL turns a closed peer into an error
// instead of SIGPIPE, and a send timeout or error gives false.
bool sendAll(int fd, const std::vector<uint8_t> &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Builds one frame: the encoded header, with the payload's size as its length, followed by the
// payload bytes.
std::vector<uint8_t> frame(vkmwire::MsgType type, uint32_t id, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> out(vkmwire::kHeaderSize);
    vkmwire::FrameHeader h;
    h.type = static_cast<uint16_t>(type);
    h.requestId = id;
    h.length = uint32_t(payload.size());
    vkmwire::encodeHeader(h, out.data());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Waits for the reply to request id; false on a closed connection, timeout or bad frame.
bool readReply(int fd, vkmwire::FrameDecoder &decoder, uint32_t id, int32_t &status,
               std::vector<uint8_t> &rest, std::string &error)
{
    // Frames already buffered are decoded before the socket is read again, so two replies that
    // arrive together are both seen.
    for (;;) {
        vkmwire::FrameHeader h;
        const uint8_t *payload = nullptr;
        const auto res = decoder.next(h, payload, error);
        if (res == vkmwire::FrameDecoder::Result::Malformed)
            return false;
        if (res == vkmwire::FrameDecoder::Result::Frame) {
            vkmwire::PayloadReader r(payload, h.length);
            const int32_t st = r.i32();
            if (!r.ok()) {
                error = "short reply";
                return false;
            }
            // A Notice carries the server's reason for closing in its status field and ends the
            // wait whatever its id.
            if (h.type == static_cast<uint16_t>(vkmwire::MsgType::Notice)) {
                error = std::string("server closed the connection: ") + vkmwire::errorText(st);
                return false;
            }
            // A frame for another request is skipped, and the loop waits on.
            if (h.requestId != id)
                continue;
            status = st;
            // rest is the payload after the 4-byte status.
            rest.assign(payload + 4, payload + h.length);
            return true;
        }
        uint8_t *buf = decoder.prepare(65536);
        const ssize_t n = ::recv(fd, buf, 65536, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // With SO_RCVTIMEO set, a timeout shows as a failed recv and is reported as no answer.
        if (n <= 0) {
            error = n == 0 ? "server closed the connection" : "no answer from the server";
            return false;
        }
        decoder.commit(size_t(n));
    }
}

} // namespace

// Connects, performs the hello, sends the command line as one control request and prints the reply
// text; exit status 0 means success.
int main(int argc, char **argv)
{
    std::string host = "127.0.0.1";
    uint16_t port = 11111;
    int first = 1;
    // --server is recognized only as the first two arguments; the command then starts at argv[3].
    if (argc > 2 && std::strcmp(argv[1], "--server") == 0) {
        const std::string s = argv[2];
        const size_t colon = s.rfind(':');
        char *end = nullptr;
        const long p
            = colon == std::string::npos ? -1 : std::strtol(s.c_str() + colon + 1, &end, 10);
        if (colon == std::string::npos || *end != '\0' || p < 1 || p > 65535) {
            std::fprintf(stderr, "vkmd-ctl: --server needs ADDR:PORT\n");
            return 2;
        }
        host = s.substr(0, colon);
        port = uint16_t(p);
        first = 3;
    }
    // Without a command the usage goes to stderr with status 2; --help prints it on stdout with
    // status 0.
    if (first >= argc || std::strcmp(argv[first], "--help") == 0
        || std::strcmp(argv[first], "-h") == 0) {
        const char *slash = std::strrchr(argv[0], '/');
        std::fprintf(first >= argc ? stderr : stdout, "usage: %s%s", slash ? slash + 1 : argv[0],
                     kUsage);
        return first >= argc ? 2 : 0;
    }

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) {
        std::fprintf(stderr, "vkmd-ctl: \"%s\" is not an IPv4 address\n", host.c_str());
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{kTimeoutS, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        std::fprintf(stderr, "vkmd-ctl: cannot connect to %s:%u: %s\n", host.c_str(),
                     unsigned(port), std::strerror(errno));
        return 2;
    }

    // The hello names the protocol version and an admin connection; the remaining fields are sent
    // as zeros and an empty 16-byte text.
    std::vector<uint8_t> hello;
    vkmwire::PayloadWriter hw(hello);
    hw.u16(vkmwire::kProtocolMajor);
    hw.u16(vkmwire::kProtocolMinor);
    hw.u8(static_cast<uint8_t>(vkmwire::ConnKind::Admin));
    hw.u8(0);
    hw.u16(0);
    hw.fixedText("", 16);

    std::vector<uint8_t> command;
    vkmwire::PayloadWriter cw(command);
    // The command goes as its argument count followed by each argument as text, the command word
    // included: "stall 123 2 on" sends 4 texts.
    cw.u32(uint32_t(argc - first));
    for (int i = first; i < argc; ++i)
        cw.text(argv[i]);

    vkmwire::FrameDecoder decoder;
    int32_t status = 0;
    std::vector<uint8_t> rest;
    std::string error;
    // The hello uses request id 1 and the control request id 2, so readReply() can match each
    // reply.
    if (!sendAll(fd, frame(vkmwire::MsgType::Hello, 1, hello))
        || !readReply(fd, decoder, 1, status, rest, error)) {
        std::fprintf(stderr, "vkmd-ctl: handshake failed: %s\n", error.c_str());
        return 2;
    }
    // A non-zero hello status means the server refused the connection.
    if (status != 0) {
        std::fprintf(stderr, "vkmd-ctl: %s\n", vkmwire::errorText(status));
        return 2;
    }
    if (!sendAll(fd, frame(vkmwire::MsgType::Control, 2, command))
        || !readReply(fd, decoder, 2, status, rest, error)) {
        std::fprintf(stderr, "vkmd-ctl: %s\n", error.empty() ? "request failed" : error.c_str());
        return 2;
    }
    ::close(fd);
    // The reply payload holds one text: the command's output, or the reason it failed.
    vkmwire::PayloadReader r(rest.data(), rest.size());
    const std::string text = r.text(vkmwire::kMaxTextSize);
    // A command the server rejects exits with 1, unlike the 2 of connection and usage failures.
    if (status != 0) {
        std::fprintf(stderr, "vkmd-ctl: %s%s%s\n", vkmwire::errorText(status),
                     text.empty() ? "" : ": ", text.c_str());
        return 1;
    }
    std::printf("%s\n", text.c_str());
    return 0;
}
