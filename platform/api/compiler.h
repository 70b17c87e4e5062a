// What GCC and Clang, the two compilers of the build, spell differently.
// Code of any folder may include it.
#pragma once

// NOIPA: the routine stays a routine of its own, called where its source
// calls it: not inlined, not cloned, not merged with another routine of the
// same code, and its callers assume nothing of its body (not even that it
// does not return, which would let a call be a routine's last instruction).
// Clang has no such attribute; it merges no routines of the same code, and
// what it infers of a routine's body it leaves out for one not optimised.
//
// CONSTINIT, on the declaration of a thread-local variable: it is constant-
// initialised, so an access needs no call that initialises it first.  GCC
// is told so for all of them (-fno-extern-tls-init).
#if defined(__clang__)
#define NOIPA __attribute__((noinline, optnone))
#define CONSTINIT __attribute__((require_constant_initialization))
#else
#define NOIPA __attribute__((noipa))
#define CONSTINIT
#endif

// ALWAYS_INLINE: the routine is inlined wherever it is called, for the few
// that run millions of times a second and are a handful of instructions
// each, which the optimiser would otherwise call for the size of their
// rarely taken branches.
#define ALWAYS_INLINE inline __attribute__((always_inline))

// SIGNAL_HANDLER, on a signal handler's definition: the handler goes into a
// section of its own, where the check of what handlers call
// (tests/platform/signal_safety.py) finds it in the linked program.
#define SIGNAL_HANDLER __attribute__((section("signal_handlers")))
