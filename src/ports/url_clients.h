// read and write of url! values: the dispatch to the protocol clients.
#pragma once
#include "core/value.h"
#include "ports/port.h"

namespace zorva {

enum UrlShape { URL_AS_STRING, URL_AS_BINARY, URL_AS_LINES };

// The resource a url! names (none! on failure), shaped as asked for. A
// block or object spec the url was made from may carry limits (http).
void read_url(Value* out, const Value* url, UrlShape shape, const PortSpec* spec = nullptr);
// Writes a value to a url! (with append: adds to it); out receives the url
// or none!. False when no client serves the scheme.
bool write_url(Value* out, const Value* url, const Value* value, bool append);
// dir? of an ftp url: true for a path ending in "/", otherwise the server's
// answer to CWD.
bool url_is_directory(const Value* url);

}  // namespace zorva
