// SPDX-License-Identifier: GPL-3.0-or-later
// A library that tells which copy of it was loaded.
extern "C" int ProbeOrigin() { return PROBE_ORIGIN; }
