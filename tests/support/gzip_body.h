#pragma once
// Bodies compressed as a server may send them (Content-Encoding: gzip), for tests and benchmarks
// of how the client takes compressed answers.
#include <QByteArray>
#include <QtGlobal>

namespace brenvoly::testing {

// `data` as one gzip stream.
QByteArray gzipped(const QByteArray& data);
// A gzip stream that decodes to `bytes` zero bytes (about a thousandth of that in size), made
// without holding the decoded bytes.
QByteArray gzippedZeros(qint64 bytes);

}  // namespace brenvoly::testing
