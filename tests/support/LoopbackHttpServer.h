/*
 * Runs a one-thread HTTP server on the loopback address: the constructor binds a free port and
 * starts run, which accepts connections one after another and hands each to serve. serve reads the
 * head, parses the request line and headers, reads the body up to Content-Length, records the
 * request under the mutex and then gives the single scripted HttpAnswer. Every wait goes through
 * await, whose 50 ms poll lets stop or the deadline end the thread promptly.
 */
#pragma once

// A small HTTP/1.1 server for the remote client's tests: it listens on 127.0.0.1 at a port
// the system picks, takes a few connections one at a time, records each request and gives
// one scripted answer. Everything is bounded: connections, header and body sizes, and a
// deadline after which it stops on its own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tambrelo::test
{

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest
{
    std::string method;
    std::string target;
    HeaderList headers; // names in lower case, in order
    std::string body;
    // Set only when the body reached the declared Content-Length; a request whose client went away
    // early is still recorded, with this false.
    bool complete = false; // the whole body arrived

    // Compares names exactly, so callers must pass the name already in lower case, as serve stores
    // it; the first match wins.
    std::optional<std::string> header (const std::string& lowerName) const
    {
        for (const auto& [name, value] : headers)
            if (name == lowerName)
                return value;
        return std::nullopt;
    }
};

struct HttpAnswer
{
    enum class Kind
    {
        respond, // status line, headers and body, then close
        hold,    // no answer: the connection stays open until the client goes or the server stops
    };

    Kind kind = Kind::respond;
    int status = 200;
    std::string reason = "OK";
    HeaderList headers;
    std::string body;

    // A slow reader: the body is taken this many bytes at a time with a pause between.
    size_t readChunk = 0;
    // Served in 5 ms sleeps after each chunk and cut short once the server is over; with readChunk
    // 0 the pause still follows each read of up to 64 KiB.
    std::chrono::milliseconds readPause{0};
};

class LoopbackHttpServer
{
public:
    explicit LoopbackHttpServer (HttpAnswer answerToGive, std::chrono::seconds lifetime = std::chrono::seconds (60))
        : answer (std::move (answerToGive)), deadline (std::chrono::steady_clock::now() + lifetime)
    {
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0)
            throw std::runtime_error ("socket");

        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);

        // A small window keeps a slow reader's client inside its upload.
        if (answer.readChunk > 0)
        {
            // Set on the listening socket before listen, so connections accepted from it start
            // with this smaller receive buffer.
            const int small = 4096;
            ::setsockopt (listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;

        socklen_t length = sizeof address;
        // Any failure closes the listener before throwing, since the destructor does not run for a
        // constructor that throws.
        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0 ||
            ::listen (listener, 4) != 0 ||
            ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            ::close (listener);
            throw std::runtime_error ("bind or listen on 127.0.0.1");
        }

        boundPort = ntohs (address.sin_port);
        // Started last, once listener and boundPort are set, because run polls the listener
        // straight away.
        thread = std::thread ([this] { run(); });
    }

    ~LoopbackHttpServer() { stop(); }

    LoopbackHttpServer (const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator= (const LoopbackHttpServer&) = delete;

    int port() const { return boundPort; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string (boundPort); }

    std::vector<HttpRequest> requests() const
    {
        const std::lock_guard lock (mutex);
        return received;
    }

    size_t connections() const { return accepted.load(); }

    /** Body bytes of the current or last request read so far. */
    size_t bodyBytesSeen() const { return bodyBytes.load(); }

    // Setting stopping makes the next await return false, so the thread leaves within about one 50
    // ms poll; joining before closing keeps the listener open while run may still poll it. A
    // second call, as the destructor makes after an explicit stop, does nothing more.
    void stop()
    {
        stopping.store (true);

        if (thread.joinable())
            thread.join();

        if (listener >= 0)
        {
            ::close (listener);
            listener = -1;
        }
    }

private:
    static constexpr size_t maxConnections = 8;
    static constexpr size_t maxHeaderBytes = 64 * 1024;
    // 256 shifted left by 20 is 268435456 bytes (256 MiB); a larger declared Content-Length makes
    // serve drop the connection without reading the body.
    static constexpr size_t maxBodyBytes = 256u << 20;

    bool over() const { return stopping.load() || std::chrono::steady_clock::now() > deadline; }

    /** Waits up to 50 ms for the descriptor; false once the server is over. */
    bool await (int fd, short events, short& got) const
    {
        pollfd entry{fd, events, 0};
        got = 0;

        if (over())
            return false;

        if (::poll (&entry, 1, 50) > 0)
            got = entry.revents;

        return true;
    }

    void run()
    {
        // After eight accepted connections run returns, while the listener itself stays open until
        // stop.
        while (!over() && accepted.load() < maxConnections)
        {
            short got = 0;
            if (!await (listener, POLLIN, got) || (got & POLLIN) == 0)
                continue;

            const int connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;

            ++accepted;
            serve (connection);
            ::close (connection);
        }
    }

    /** Up to `wanted` bytes, or fewer at the peer's end; nothing once the server is over. */
    std::optional<std::string> receive (int fd, size_t wanted) const
    {
        for (;;)
        {
            short got = 0;
            if (!await (fd, POLLIN, got))
                return std::nullopt;

            // Hang-up and error also let recv run, so a closed peer yields an empty string at once
            // instead of polling until the deadline.
            if ((got & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;

            std::string chunk (wanted, '\0');
            const auto n = ::recv (fd, chunk.data(), wanted, 0);

            // An orderly close and an error both become an empty string, which callers treat as
            // the peer's end; nullopt means only that the server is over.
            if (n <= 0)
                return std::string();

            chunk.resize (static_cast<size_t> (n));
            return chunk;
        }
    }

    bool sendAll (int fd, const std::string& data) const
    {
        size_t sent = 0;

        while (sent < data.size())
        {
            short got = 0;
            if (!await (fd, POLLOUT, got))
                return false;

            if ((got & (POLLERR | POLLHUP)) != 0)
                return false;

            if ((got & POLLOUT) == 0)
                continue;

            const auto n = ::send (fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            sent += static_cast<size_t> (n);
        }

        return true;
    }

    static std::string lower (std::string text)
    {
        std::transform (text.begin(), text.end(), text.begin(),
                        [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
        return text;
    }

    static std::string trimmed (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t");
        const auto last = text.find_last_not_of (" \t\r");
        // A value of only blanks gives an empty string; otherwise leading spaces and tabs and
        // trailing spaces, tabs and carriage returns go, so " 42 " gives "42".
        return first == std::string::npos ? std::string() : text.substr (first, last - first + 1);
    }

    void serve (int fd)
    {
        bodyBytes.store (0);
        std::string head;

        while (head.find ("\r\n\r\n") == std::string::npos)
        {
            const auto chunk = receive (fd, 4096);

            // The size limit is checked before appending, so head can pass maxHeaderBytes by up to
            // one 4096-byte chunk before the connection is dropped.
            if (!chunk || chunk->empty() || head.size() > maxHeaderBytes)
                return;

            head += *chunk;
        }

        const auto headEnd = head.find ("\r\n\r\n");
        // Bytes read past the blank line already belong to the body and are kept as its start.
        std::string body = head.substr (headEnd + 4);
        head.resize (headEnd);

        HttpRequest request;
        size_t lineStart = 0;

        // Using <= lets the last line, which has no CRLF after it once the blank line is cut off,
        // be parsed; lineStart then becomes the size plus 2 and the loop ends.
        for (bool first = true; lineStart <= head.size(); first = false)
        {
            auto lineEnd = head.find ("\r\n", lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = head.size();

            const auto line = head.substr (lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;

            if (first)
            {
                const auto space = line.find (' ');
                const auto secondSpace = line.find (' ', space + 1);
                request.method = line.substr (0, space);
                request.target = line.substr (space + 1, secondSpace - space - 1);
            }
            else if (const auto colon = line.find (':'); colon != std::string::npos)
            {
                request.headers.emplace_back (lower (line.substr (0, colon)), trimmed (line.substr (colon + 1)));
            }
        }

        const auto declared = request.header ("content-length");
        // strtoull stops at the first non-digit, so "12abc" gives 12 and a non-numeric value gives
        // 0, meaning no body is read.
        const size_t length = declared ? std::strtoull (declared->c_str(), nullptr, 10) : 0;

        if (length > maxBodyBytes)
            return;

        // The interim 100 Continue goes out before any body read, since a client waiting for it
        // would otherwise send nothing.
        if (const auto expect = request.header ("expect"); expect && lower (*expect) == "100-continue")
            if (!sendAll (fd, "HTTP/1.1 100 Continue\r\n\r\n"))
                return;

        bodyBytes.store (body.size());

        while (body.size() < length)
        {
            // With readChunk 1000 and 2500 bytes still due it asks for 1000; with readChunk 0 and
            // 100000 due it asks for 65536.
            const auto wanted = answer.readChunk > 0 ? std::min (answer.readChunk, length - body.size())
                                                     : std::min<size_t> (65536, length - body.size());
            const auto chunk = receive (fd, wanted);

            if (!chunk)
                return;

            if (chunk->empty())
                break;

            body += *chunk;
            bodyBytes.store (body.size());

            for (auto waited = std::chrono::milliseconds (0); waited < answer.readPause && !over();
                 waited += std::chrono::milliseconds (5))
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        request.complete = body.size() == length;
        request.body = std::move (body);
        {
            const std::lock_guard lock (mutex);
            received.push_back (request);
        }

        if (!request.complete)
            return;

        if (answer.kind == HttpAnswer::Kind::hold)
        {
            // Until the client gives up or the server stops.
            while (const auto chunk = receive (fd, 4096))
                if (chunk->empty())
                    return;
            return;
        }

        std::string reply = "HTTP/1.1 " + std::to_string (answer.status) + " " + answer.reason + "\r\n";
        reply += "Content-Length: " + std::to_string (answer.body.size()) + "\r\nConnection: close\r\n";

        for (const auto& [name, value] : answer.headers)
            reply += name + ": " + value + "\r\n";

        reply += "\r\n" + answer.body;

        if (!sendAll (fd, reply))
            return;

        // Closing with the client's bytes unread could reset the connection before it has
        // read the answer: wait a little for its end first.
        ::shutdown (fd, SHUT_WR);
        // The drain is bounded to two seconds and also ends early through receive once the server
        // is over.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);

        while (std::chrono::steady_clock::now() < until)
            if (const auto chunk = receive (fd, 4096); !chunk || chunk->empty())
                return;
    }

    const HttpAnswer answer;
    const std::chrono::steady_clock::time_point deadline;
    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    // Also the cap run checks, so it never exceeds maxConnections.
    std::atomic<size_t> accepted{0};
    std::atomic<size_t> bodyBytes{0};
    mutable std::mutex mutex;
    std::vector<HttpRequest> received;
    std::thread thread;
};

} // namespace tambrelo::test
