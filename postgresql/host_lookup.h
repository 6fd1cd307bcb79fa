// Resolving a host name to an address, once, before any connection: libpq's
// own lookup blocks for as long as the name service takes.
#pragma once

// True when name is already a numeric IPv4 or IPv6 address.
bool Is_Numeric_Address(const char* name);

// Looks name up (blocking) and writes its first TCP address as text into
// address (size bytes), an IPv4 one when there is one. False when it does not resolve; address is
// then empty.
bool Look_Up_Host(const char* name, char* address, int size);
