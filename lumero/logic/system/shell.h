#pragma once
// Opening documents and links, and starting programs: the desktop's in the
// program, recorded calls in tests.

#include <QString>
#include <QStringList>

namespace lumero {

class IShell {
 public:
  virtual ~IShell() = default;
  // A link (mailto:, http:) or a document with the desktop's program for it.
  virtual void Open(const QString& target) = 0;
  // Starts the program and does not wait for it; false when it could not start.
  virtual bool Start(const QString& program, const QStringList& arguments, const QString& folder) = 0;
};

}  // namespace lumero
