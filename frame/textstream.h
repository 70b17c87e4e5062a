// Text streams: a named text channel with a 256-byte buffer and a driver of
// four operations (open, in-out, flush, close), and the default handle
// driver that moves the buffer to and from a Windows handle.
#pragma once

#include "frame/iostate.h"
#include "platform/winapi.h"

#include <cstdint>

namespace verscan {

struct TEXTREC;
using TEXTFUNC = void (*)(TEXTREC&);

struct TEXTREC {
    ::HANDLE HANDLE;
    int32_t MODE;
    uint32_t BUFSIZE;
    uint32_t BUFPOS; // bytes held for output, next byte for input
    uint32_t BUFEND; // bytes read in
    uint8_t BUFFER[256];
    TEXTFUNC OPENFUNC;
    TEXTFUNC INOUTFUNC;
    TEXTFUNC FLUSHFUNC; // may be null
    TEXTFUNC CLOSEFUNC;
    uint8_t USERDATA[32];
    char16_t NAME[256];
    uint8_t LINEEND[4]; // short string of capacity 3
    uint16_t CODEPAGE;
};

// The five standard streams and the standard handles they are bound to.
struct TEXTSTREAMSTATETYPE {
    TEXTREC INPUT;
    TEXTREC OUTPUT;
    TEXTREC ERROUTPUT;
    TEXTREC STDOUT;
    TEXTREC STDERR;
    ::HANDLE STDINPUTHANDLE;
    ::HANDLE STDOUTPUTHANDLE;
    ::HANDLE STDERRORHANDLE;
};
extern TEXTSTREAMSTATETYPE TEXTSTREAMSTATE;
inline constexpr TEXTREC& INPUT = TEXTSTREAMSTATE.INPUT;
inline constexpr TEXTREC& OUTPUT = TEXTSTREAMSTATE.OUTPUT;
inline constexpr TEXTREC& ERROUTPUT = TEXTSTREAMSTATE.ERROUTPUT;
inline constexpr TEXTREC& STDOUT = TEXTSTREAMSTATE.STDOUT;
inline constexpr TEXTREC& STDERR = TEXTSTREAMSTATE.STDERR;
inline constexpr ::HANDLE& STDINPUTHANDLE = TEXTSTREAMSTATE.STDINPUTHANDLE;
inline constexpr ::HANDLE& STDOUTPUTHANDLE = TEXTSTREAMSTATE.STDOUTPUTHANDLE;
inline constexpr ::HANDLE& STDERRORHANDLE = TEXTSTREAMSTATE.STDERRORHANDLE;

inline ::HANDLE const UNUSEDHANDLE = INVALID_HANDLE_VALUE;

// 0: LF, 1: CR LF, 2: CR.
constexpr uint8_t DEFAULTTEXTLINEBREAKSTYLE = 1;

bool ISSTANDARDHANDLE(::HANDLE handle);

// Stream operations.  Each does nothing while INOUTRES is non-zero (but for
// ASSIGNTEXT) and reports failure only through INOUTRES.
void ASSIGNTEXT(TEXTREC& t, const char16_t* name);
void REWRITETEXT(TEXTREC& t);
void RESETTEXT(TEXTREC& t);
void WRITECHAR(TEXTREC& t, uint8_t c);
void WRITESTRING(TEXTREC& t, const char* s, uint32_t length);
void WRITEEND(TEXTREC& t);   // end of a write statement: the flush operation
void WRITELNEND(TEXTREC& t); // end of a writeln statement: line end, then flush
void FLUSHTEXT(TEXTREC& t);
void CLOSETEXT(TEXTREC& t);

// The default handle driver.
void FILEOPENFUNC(TEXTREC& t);
void FILEWRITEFUNC(TEXTREC& t);
void FILEREADFUNC(TEXTREC& t);
void FILECLOSEFUNC(TEXTREC& t);

} // namespace verscan
