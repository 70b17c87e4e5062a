// The read-ahead block of a regular file, and SetFilePointer and ReadFile
// with their common case on the file opened last served inline from it.
//
// The version report reads its data file a byte at a time and makes five
// file calls per byte, four SetFilePointer and one ReadFile.  On the cached
// file these need no system call, so the call itself would cost more than
// its work: the inline paths below handle it in the caller.  Everything else
// (other handles, reads past the block, failures) goes to the general paths
// in files-posix.cc, which are out of line and are passed only variables of
// the inline functions themselves, so that the caller's variables can stay
// in registers.  The cached file's state is a variable of its own
// (cachedFile), not one reached through a pointer, so that a store of the
// caller's own (a byte into its buffer) is known not to touch it.
#pragma once

#include "platform/api/errors-posix.h"
#include "platform/api/winapi-posix.h"

#include <cstdint>

namespace posix {

// Read-ahead for a regular file opened by CreateFileW: its bytes are read
// in blocks, and its size is measured with each block, so SetFilePointer
// and ReadFile cost no system call per byte.  Another process may still
// change the file: the size measured with a block holds until the pointer
// passes the block's end, which it does on reaching the size known (the
// block never reaches past it), and is then measured anew.
struct FileCache {
    static constexpr int kBlock = 64 * 1024;
    int64_t position = 0;     // the Windows file pointer
    int64_t size = 0;         // file size, measured with the block and after writes
    int64_t blockStart = 0;   // file offset of block[0]
    int64_t blockEnd = 0;     // blockStart + blockLength
    int blockLength = 0;      // valid bytes in block, none of them past size
    uint8_t* block = nullptr; // allocated on first read
};

// Whether the pointer lies in the block.  Unsigned, so that a pointer
// before the block fails the test too.
inline bool InBlock(const FileCache& c)
{
    return static_cast<uint64_t>(c.position - c.blockStart) < static_cast<uint64_t>(c.blockLength);
}

// Whether the size measured with the block still holds: the pointer has not
// gone past the block.  (A pointer moved back before it needs no new
// measure: the next read there loads a block and measures again.)
inline bool SizeHolds(const FileCache& c)
{
    return c.position < c.blockEnd;
}

// The regular file that was added to the handle table last and is still
// open, with its cache, which lives here while the file is the cached one
// (its handle object points to it).  While there is none, the handle is a
// value that is never handed out, with an empty cache, so that the inline
// paths test a handle with one comparison.
struct CachedFile {
    HANDLE handle;
    FileCache cache;
};
extern CachedFile cachedFile;

// The distance of a move of the file pointer: the low part with the high
// part as one 64-bit number, or the low part alone, signed, without one.
inline int64_t MoveDistance(LONG low, const LONG* high)
{
    if (high == nullptr)
        return low;
    return static_cast<int64_t>((static_cast<uint64_t>(*high) << 32) | static_cast<uint32_t>(low));
}

// Where a move by method (FILE_BEGIN, FILE_CURRENT, FILE_END) starts from.
inline int64_t MoveBase(const FileCache& c, DWORD method)
{
    return method == FILE_CURRENT ? c.position : method == FILE_END ? c.size : 0;
}

// Where a move by distance from method's base ends; false when that lies
// past the largest 64-bit offset (a far move from FILE_CURRENT or FILE_END).
inline bool MoveTarget(const FileCache& c, DWORD method, int64_t distance, int64_t& position)
{
    return !__builtin_add_overflow(MoveBase(c, method), distance, &position);
}

// Where a move of the cached file's pointer ends, when that is a valid
// pointer and, for a move from the end, the size known holds (the pointer
// has not passed the block).  The pointer and the size are never negative, so a
// move by 0 from either lands on one (the scan makes three such moves a
// byte).
inline bool CachedMoveTarget(const FileCache& c, DWORD method, int64_t distance, int64_t& position)
{
    if (method == FILE_END && !SizeHolds(c))
        return false;
    if (distance == 0 && method != FILE_BEGIN) {
        position = MoveBase(c, method);
        return true;
    }
    return MoveTarget(c, method, distance, position) && position >= 0;
}

// The general paths: the Windows functions for every handle and case.  Kept
// out of line, also by link-time optimisation, so that the inline paths stay
// small in their callers, and marked as seldom called: the scan takes them
// once per block.  A move from the end with the pointer outside the block
// reads the block at the pointer and measures the size after it, so that
// every byte the block holds lies within the size answered.
__attribute__((noinline, cold)) BOOL ReadFileGeneral(HANDLE hFile, LPVOID lpBuffer,
                                                     DWORD nNumberOfBytesToRead,
                                                     LPDWORD lpNumberOfBytesRead,
                                                     LPOVERLAPPED lpOverlapped);
__attribute__((noinline, cold)) DWORD SetFilePointerGeneral(HANDLE hFile, LONG lDistanceToMove,
                                                            PLONG lpDistanceToMoveHigh,
                                                            DWORD dwMoveMethod);

// SetFilePointerGeneral with the high part passed and answered by value, so
// that the caller's seldom way takes the address of no variable of its own:
// one whose address is taken is set up on every way, the common one too.
struct MoveAnswer {
    DWORD low;
    LONG high;
};
__attribute__((noinline, cold)) inline MoveAnswer MoveInGeneral(HANDLE file, LONG low, LONG high,
                                                                bool withHigh, DWORD method)
{
    const DWORD answer = SetFilePointerGeneral(file, low, withHigh ? &high : nullptr, method);
    return {answer, high};
}

} // namespace posix

// One byte of the cached file from its block; anything else in general.
inline BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped)
{
    if (__builtin_expect(hFile == posix::cachedFile.handle && nNumberOfBytesToRead == 1, 1)) {
        posix::FileCache& c = posix::cachedFile.cache;
        if (__builtin_expect(posix::InBlock(c), 1)) {
            // The byte is stored last: a store through the caller's pointer
            // could be to anything, and would make the compiler load again
            // what it has read before.
            const int64_t position = c.position;
            const uint8_t byte = c.block[position - c.blockStart];
            c.position = position + 1;
            if (lpNumberOfBytesRead != nullptr)
                *lpNumberOfBytesRead = 1;
            *static_cast<uint8_t*>(lpBuffer) = byte;
            return TRUE;
        }
    }
    DWORD count = 0;
    BOOL ok = posix::ReadFileGeneral(hFile, lpBuffer, nNumberOfBytesToRead, &count, lpOverlapped);
    if (lpNumberOfBytesRead != nullptr)
        *lpNumberOfBytesRead = count;
    return ok;
}

// A move of the cached file's pointer to a position that is not negative;
// anything else in general.
inline DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod)
{
    if (__builtin_expect(hFile == posix::cachedFile.handle && dwMoveMethod <= FILE_END, 1)) {
        posix::FileCache& c = posix::cachedFile.cache;
        int64_t position;
        if (__builtin_expect(
                posix::CachedMoveTarget(c, dwMoveMethod,
                                        posix::MoveDistance(lDistanceToMove, lpDistanceToMoveHigh),
                                        position),
                1)) {
            c.position = position;
            if (lpDistanceToMoveHigh != nullptr) {
                *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
            }
            // A low part of 0xFFFFFFFF is told from a failure by a last error of 0.
            posix::lastError = ERROR_SUCCESS;
            return static_cast<DWORD>(position);
        }
        // From the start, only a target before it fails: answered here too,
        // so that the caller's way on from the failure makes no call that
        // could change what it keeps of the file in registers.
        if (dwMoveMethod == FILE_BEGIN) {
            posix::lastError = ERROR_NEGATIVE_SEEK;
            return INVALID_SET_FILE_POINTER;
        }
    }
    const bool withHigh = lpDistanceToMoveHigh != nullptr;
    const posix::MoveAnswer answer = posix::MoveInGeneral(
        hFile, lDistanceToMove, withHigh ? *lpDistanceToMoveHigh : 0, withHigh, dwMoveMethod);
    if (withHigh)
        *lpDistanceToMoveHigh = answer.high;
    return answer.low;
}

// Whether the inline paths above serve the next byte of hFile whole: the
// end test's moves (from the pointer, from the end, back to the pointer,
// from the pointer again) and the read of one byte.  The same tests they
// make: hFile is the cached file, its pointer lies in the block and is not
// before 0 (which the block implies, but the compiler cannot know), and the
// size known holds.
inline bool ReadAheadServesNextByte(HANDLE hFile)
{
    const posix::FileCache& c = posix::cachedFile.cache;
    if (__builtin_expect(hFile != posix::cachedFile.handle, 0))
        return false;
    if (__builtin_expect(c.position < 0, 0))
        return false;
    if (__builtin_expect(!posix::InBlock(c), 0))
        return false;
    return __builtin_expect(posix::SizeHolds(c), 1);
}
