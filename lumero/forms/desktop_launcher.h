#pragma once
// The desktop's shell: links and documents through the desktop's programs,
// programs started detached.

#include "logic/system/shell.h"

namespace lumero {

class DesktopShell final : public IShell {
 public:
  void Open(const QString& target) override;
  bool Start(const QString& program, const QStringList& arguments, const QString& folder) override;
};

}  // namespace lumero
