/*
 * Tests MouseDevice request by request and the framed byte stream that carries requests. Requests
 * are built with the helpers from requests.h and passed to handle; the tests then inspect the
 * reply, memory, status counters, dirty/persistDue flags and requestsAnswered. The stream tests
 * pass byte runs through FrameDecoder or serveStream. A randomised test runs mutated streams
 * through checkStream, the same property check the fuzz target uses.
 */
#include "requests.h"
#include "standins/virtualmouse/fuzz/stream_check.h"
#include "standins/virtualmouse/mouse_device.h"

#include <gtest/gtest.h>

#include <random>

namespace velkoran::standins {
namespace {

using namespace test;

// Period 256 with neighbouring bytes always different, so a stray write, a shift or a reset shows
// up when the state is compared with a fresh patterned() copy.
MouseState patterned() {
    MouseState state;
    for (std::size_t i = 0; i < state.memory.size(); ++i)
        state.memory[i] = static_cast<uint8_t>(i * 13 + 5);
    return state;
}

TEST(MouseDevice, GoldenWritesLandAtTheirAddressesAndNowhereElse) {
    MouseDevice device;
    // Bytes 0..2 are the header the malformed cases vary; the address 64 and the length 1 are
    // little-endian.
    const auto one = writeRequest(64, {1});
    // Command block 2, 64, 0, 1, 0, 0xFA, 0xFA, 0xFA with the byte at offset 11.
    EXPECT_EQ(std::vector<uint8_t>(one.begin() + 3, one.begin() + 12),
              (std::vector<uint8_t>{2, 64, 0, 1, 0, 0xFA, 0xFA, 0xFA, 1}));

    // The cpi, light and button blocks are written at their addresses, plus the very last memory
    // byte, to prove the top end is writable.
    std::vector<uint8_t> cpi(32), led = {0x00, 0xFF, 0xFF, 1, 2, 5}, buttons(81);
    for (std::size_t i = 0; i < cpi.size(); ++i)
        cpi[i] = static_cast<uint8_t>(i + 1);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i] = static_cast<uint8_t>(0x80 + i);
    const std::vector<std::vector<uint8_t>> session = {
        sessionRequest(0),           one,
        writeRequest(72, cpi),       writeRequest(4481, led),
        writeRequest(2448, buttons), writeRequest(kMemorySize - 1, {0xEE}),
        sessionRequest(1),           applyRequest(1, 0),
    };
    for (const auto& input : session) {
        const Reply reply = device.handle(frameOf(input));
        ASSERT_EQ(reply.error, platform::kErrorSuccess);
        // A successful reply echoes the request buffer as its output.
        EXPECT_EQ(reply.output, input); // the buffer comes back
    }

    // A fresh device's memory is all zero, so every byte outside the writes must still be zero
    // afterwards.
    std::array<uint8_t, kMemorySize> expected{};
    expected[64] = 1;
    std::copy(cpi.begin(), cpi.end(), expected.begin() + 72);
    std::copy(led.begin(), led.end(), expected.begin() + 4481);
    std::copy(buttons.begin(), buttons.end(), expected.begin() + 2448);
    expected[kMemorySize - 1] = 0xEE;
    EXPECT_EQ(device.state().memory, expected);

    const DeviceStatus& status = device.state().status;
    // The five write requests are counted; session and apply requests are not.
    EXPECT_EQ(status.memoryWrites, 5u);
    EXPECT_EQ(status.sessionsOpened, 1u);
    EXPECT_EQ(status.sessionsClosed, 1u);
    EXPECT_EQ(status.sessionOpen, 0);
    EXPECT_EQ(status.applyCount, 1u);
    EXPECT_EQ(status.lastApplyP1, 1);
    EXPECT_EQ(status.lastApplyP2, 0);
    // Every one of the eight requests is counted as answered.
    EXPECT_EQ(device.requestsAnswered(), session.size());
}

TEST(MouseDevice, LaterWritesOverlapEarlierOnes) {
    // The button block reaches into macro area 0: written first, the macro
    // bytes stand there in the end.
    MouseDevice device;
    ASSERT_EQ(device.handle(frameOf(writeRequest(144, std::vector<uint8_t>(81, 0xBB)))).error,
              platform::kErrorSuccess);
    ASSERT_EQ(device.handle(frameOf(writeRequest(209, std::vector<uint8_t>(33, 0xCC)))).error,
              platform::kErrorSuccess);
    const auto& memory = device.state().memory;
    // Buttons cover 144..224 and the macro covers 209..241. Byte 208 is the last one only the
    // buttons wrote, and byte 224 is where the later macro write overwrote them.
    EXPECT_EQ(memory[208], 0xBB);
    EXPECT_EQ(memory[209], 0xCC);
    EXPECT_EQ(memory[224], 0xCC);
    EXPECT_EQ(memory[241], 0xCC);
    // Just past both writes, still zero.
    EXPECT_EQ(memory[242], 0x00);
}

TEST(MouseDevice, MalformedRequestsGetErrorsAndChangeNothing) {
    auto withByte = [](std::vector<uint8_t> input, std::size_t at, uint8_t value) {
        input[at] = value;
        return input;
    };
    const auto valid = writeRequest(100, {1, 2, 3});
    struct Case {
        const char* name;
        Frame frame;
        DeviceError error;
    };
    // The output size is given as kRequestSize so that only the input length is wrong.
    auto shorter = valid;
    shorter.pop_back();
    auto longer = valid;
    longer.push_back(0);
    // The "over 2048" case declares length 0x0801 = 2049 at address 0 and carries no data.
    const Case cases[] = {
        {"other control code", frameOf(valid, 0x80004004), platform::kErrorInvalidFunction},
        {"control code zero", frameOf(valid, 0), platform::kErrorInvalidFunction},
        {"short input", frameOf(shorter, kMouseControlCode, kRequestSize),
         platform::kErrorInvalidParameter},
        {"long input", frameOf(longer, kMouseControlCode, kRequestSize),
         platform::kErrorInvalidParameter},
        {"short output", frameOf(valid, kMouseControlCode, kRequestSize - 1),
         platform::kErrorInvalidParameter},
        {"empty input", frameOf({}, kMouseControlCode, 0), platform::kErrorInvalidParameter},
        {"header byte 0", frameOf(withByte(valid, 0, 0x17)), platform::kErrorInvalidParameter},
        {"header byte 1", frameOf(withByte(valid, 1, 0x00)), platform::kErrorInvalidParameter},
        {"header byte 2", frameOf(withByte(valid, 2, 0x01)), platform::kErrorInvalidParameter},
        {"command 0", frameOf(request(0, {})), platform::kErrorInvalidParameter},
        {"command 3", frameOf(request(3, {})), platform::kErrorInvalidParameter},
        {"command 255", frameOf(request(255, {})), platform::kErrorInvalidParameter},
        {"write without 0xFA", frameOf(withByte(valid, 10, 0xFB)),
         platform::kErrorInvalidParameter},
        {"write over 2048 bytes", frameOf(request(2, {0, 0, 0x01, 0x08, 0xFA, 0xFA, 0xFA})),
         platform::kErrorInvalidParameter},
        {"write past the memory end", frameOf(writeRequest(kMemorySize - 2, {1, 2, 3})),
         platform::kErrorInvalidParameter},
        {"write at 0xFFFF", frameOf(writeRequest(0xFFFF, {1})), platform::kErrorInvalidParameter},
        {"take-over with trailing bytes", frameOf(request(1, {1, 0, 0, 0, 0, 0, 9})),
         platform::kErrorInvalidParameter},
        {"session stage 2", frameOf(sessionRequest(2)), platform::kErrorInvalidParameter},
        {"session with trailing bytes", frameOf(request(6, {0, 1})),
         platform::kErrorInvalidParameter},
    };
    // Each case gets a fresh patterned device. Every failure must return no output, leave memory
    // and status equal and leave nothing dirty.
    for (const auto& c : cases) {
        MouseDevice device(patterned());
        const Reply reply = device.handle(c.frame);
        EXPECT_EQ(reply.error, c.error) << c.name;
        EXPECT_TRUE(reply.output.empty()) << c.name;
        EXPECT_TRUE(device.state() == patterned()) << c.name;
        EXPECT_FALSE(device.dirty()) << c.name;
    }
}

// Refusal comes before any check: the unknown control code 7 gets GenFailure instead of
// InvalidFunction, and all four refused requests still count as answered.
TEST(MouseDevice, RefusingDeviceAnswersGenFailureToEverything) {
    MouseDevice device(patterned());
    device.setRefuseAll(true);
    for (const auto& input : {writeRequest(64, {1}), applyRequest(1, 1), sessionRequest(0)}) {
        const Reply reply = device.handle(frameOf(input));
        EXPECT_EQ(reply.error, platform::kErrorGenFailure);
        EXPECT_TRUE(reply.output.empty());
    }
    EXPECT_EQ(device.handle(frameOf({}, 7, 0)).error, platform::kErrorGenFailure);
    EXPECT_TRUE(device.state() == patterned());
    EXPECT_EQ(device.requestsAnswered(), 4u);
}

// Request 2, counted from 1, is the write. The session around it opens and closes normally, and
// the refused write neither changes memory nor counts as a write.
TEST(MouseDevice, OneRefusedRequestLeavesTheMouseConnected) {
    for (const DeviceError error : {platform::kErrorGenFailure, platform::kErrorInvalidParameter}) {
        MouseDevice device;
        device.setRefuseRequest(2, error);
        EXPECT_EQ(device.handle(frameOf(sessionRequest(0))).error, platform::kErrorSuccess);
        EXPECT_EQ(device.handle(frameOf(writeRequest(72, {9}))).error, error);
        EXPECT_EQ(device.handle(frameOf(sessionRequest(1))).error, platform::kErrorSuccess);
        EXPECT_EQ(device.state().memory[72], 0); // the refused write changed nothing
        EXPECT_EQ(device.state().status.memoryWrites, 0u);
        EXPECT_EQ(device.state().status.sessionOpen, 0);
    }
}

TEST(MouseDevice, SequenceFaultsAreCountedButAccepted) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> requests;
        uint32_t writesOutside, applyWhileOpen, openedTwice;
    };
    // Each out-of-order pattern raises one counter and is still answered with success. A write
    // before any session or after the close is counted as outside, an apply before the close
    // counts as apply-while-open, and a second open counts as opened twice.
    const Case cases[] = {
        {"Apply",
         {sessionRequest(0), writeRequest(72, {1}), writeRequest(64, {0}), sessionRequest(1),
          applyRequest(1, 0)},
         0,
         0,
         0},
        {"slot switch of the window", {writeRequest(64, {1}), applyRequest(1, 1)}, 1, 0, 0},
        {"take-over before the close",
         {sessionRequest(0), writeRequest(72, {1}), applyRequest(1, 0), sessionRequest(1)},
         0,
         1,
         0},
        {"session opened twice",
         {sessionRequest(0), sessionRequest(0), writeRequest(72, {1}), sessionRequest(1),
          writeRequest(69, {1})},
         1,
         0,
         1},
    };
    for (const Case& c : cases) {
        MouseDevice device;
        for (const auto& input : c.requests)
            EXPECT_EQ(device.handle(frameOf(input)).error, platform::kErrorSuccess) << c.what;
        const DeviceStatus& status = device.state().status;
        EXPECT_EQ(status.writesOutsideSession, c.writesOutside) << c.what;
        EXPECT_EQ(status.applyWhileSessionOpen, c.applyWhileOpen) << c.what;
        EXPECT_EQ(status.sessionsOpenedTwice, c.openedTwice) << c.what;
    }
}

// persistDue is raised by a write outside any session, by closing a session and by an apply even
// while a session is open. Writes inside an open session only make the state dirty.
TEST(MouseDevice, StateIsDueForStorageOutsideSessionsAndOnTakeOver) {
    MouseDevice device;
    EXPECT_FALSE(device.persistDue());
    device.handle(frameOf(writeRequest(64, {1}))); // slot switch: no session
    EXPECT_TRUE(device.persistDue());
    device.markPersisted();

    device.handle(frameOf(sessionRequest(0)));
    device.handle(frameOf(writeRequest(72, {1, 2})));
    EXPECT_TRUE(device.dirty());
    EXPECT_FALSE(device.persistDue()); // half a session is never stored
    device.handle(frameOf(sessionRequest(1)));
    EXPECT_TRUE(device.persistDue());
    device.markPersisted();

    device.handle(frameOf(sessionRequest(0)));
    device.handle(frameOf(applyRequest(1, 1))); // the host asked to take it over
    EXPECT_TRUE(device.persistDue());
}

TEST(MouseDevice, StoredStateRoundTripsAndDamageIsRecognised) {
    MouseDevice device(patterned());
    device.handle(frameOf(writeRequest(64, {1})));
    device.handle(frameOf(sessionRequest(0)));
    device.handle(frameOf(sessionRequest(0)));
    device.handle(frameOf(applyRequest(0, 1)));
    const DeviceStatus& status = device.state().status;
    // All three counters are non-zero, so the round trip covers every status field.
    ASSERT_TRUE(status.writesOutsideSession && status.applyWhileSessionOpen &&
                status.sessionsOpenedTwice);
    const auto bytes = serializeState(device.state());
    // A 64-byte header followed by the full memory.
    ASSERT_EQ(bytes.size(), 64 + kMemorySize);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "VLKVMEM1");
    const auto back = deserializeState(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == device.state());

    auto truncated = bytes;
    truncated.pop_back();
    auto badMagic = bytes;
    badMagic[0] = 'X';
    auto badSize = bytes;
    // A single flipped bit in header byte 9 must make loading fail, as must truncation, a wrong
    // magic and empty input.
    badSize[9] ^= 1;
    for (const auto& damaged : {truncated, badMagic, badSize, std::vector<uint8_t>{}})
        EXPECT_FALSE(deserializeState(damaged));
}

TEST(RequestStream, FramesAreAnsweredInOrderAcrossPartialReads) {
    std::vector<uint8_t> stream;
    for (const auto& frame : {wireFrame(sessionRequest(0)), wireFrame(writeRequest(69, {1})),
                              wireFrame({1, 2, 3}, 0x1234, 0), wireFrame(sessionRequest(1))})
        stream.insert(stream.end(), frame.begin(), frame.end());

    FrameDecoder decoder;
    MouseDevice device;
    std::vector<DeviceError> errors;
    // The stream is fed in pieces of up to 1000 bytes, so a frame split across a piece must wait
    // in the decoder until its rest arrives. The frame with control code 0x1234 is answered
    // InvalidFunction and does not stop the frames after it.
    for (std::size_t at = 0; at < stream.size(); at += 1000) {
        decoder.feed(
            std::span(stream).subspan(at, std::min<std::size_t>(1000, stream.size() - at)));
        Frame frame;
        while (decoder.next(frame) == FrameDecoder::Result::Frame)
            errors.push_back(device.handle(frame).error);
    }
    EXPECT_EQ(errors,
              (std::vector<DeviceError>{platform::kErrorSuccess, platform::kErrorSuccess,
                                        platform::kErrorInvalidFunction, platform::kErrorSuccess}));
    EXPECT_EQ(device.state().memory[69], 1);
    // Nothing is left over once the last frame is decoded.
    EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(RequestStream, OversizedFrameIsAnsweredAndEndsTheConnection) {
    // Declaring one byte more than kMaxFrameInput gives a single InvalidParameter reply and closes
    // the stream, so the valid write behind it is never handled.
    std::vector<uint8_t> stream =
        wireFrame({}, kMouseControlCode, kRequestSize, static_cast<uint32_t>(kMaxFrameInput + 1));
    const auto after = wireFrame(writeRequest(64, {1}));
    stream.insert(stream.end(), after.begin(), after.end());
    MouseDevice device;
    bool closed = false;
    const auto replies = serveStream(device, stream, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(replies, encodeReply({platform::kErrorInvalidParameter, {}}));
    EXPECT_EQ(device.state().memory[64], 0);

    // At the limit the frame is still read (and refused for its length).
    const auto atLimit = wireFrame(std::vector<uint8_t>(kMaxFrameInput, 0));
    const auto reply = serveStream(device, atLimit, &closed);
    EXPECT_FALSE(closed);
    EXPECT_EQ(reply, encodeReply({platform::kErrorInvalidParameter, {}}));
}

// The fuzz target's properties over random and mutated frames, in every build.
TEST(RequestStream, RandomAndMutatedStreamsKeepTheirProperties) {
    // A fixed seed makes a failing round repeat exactly.
    std::mt19937 random(20261215);
    auto byte = [&] { return static_cast<uint8_t>(random()); };
    const std::vector<std::vector<uint8_t>> seeds = {
        wireFrame(writeRequest(64, {1})), wireFrame(writeRequest(144, std::vector<uint8_t>(81, 7))),
        wireFrame(applyRequest(1, 0)),    wireFrame(sessionRequest(0)),
        wireFrame(sessionRequest(1)),     wireFrame(writeRequest(4481, {0, 255, 255, 1, 0, 5})),
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> stream;
        const int frames = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < frames; ++f) {
            std::vector<uint8_t> frame;
            // One frame in four is random noise; the rest are mutated copies of valid seed frames.
            switch (random() % 4) {
            case 0: // pure noise
                frame.resize(random() % 64);
                for (auto& b : frame)
                    b = byte();
                break;
            default: { // a valid frame with a few bytes changed, cut or grown
                frame = seeds[random() % seeds.size()];
                const int flips = static_cast<int>(random() % 4);
                for (int i = 0; i < flips; ++i) {
                    // Mostly the frame header and the command block.
                    const std::size_t at = random() % 2 ? random() % 23 : random() % frame.size();
                    frame[at] = byte();
                }
                // One frame in eight is cut short, and one in eight gets up to 15 copies of a
                // single byte appended.
                if (random() % 8 == 0)
                    frame.resize(random() % frame.size());
                if (random() % 8 == 0)
                    frame.insert(frame.end(), random() % 16, byte());
                break;
            }
            }
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        // An empty string means every property held; otherwise it describes the first one broken.
        const std::string broken = checkStream(stream.data(), stream.size());
        ASSERT_TRUE(broken.empty()) << "round " << round << ": " << broken;
    }
}

} // namespace
} // namespace velkoran::standins
