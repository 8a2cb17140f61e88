# Includes run down only. Every room of src/ stands on a floor; a room includes headers of rooms on lower
# floors and of its own room, never of its own floor or higher. A room above that a lower one needs
# declares nothing there; the lower room declares a small interface of its own (or one in
# src/interfaces/) and is handed the implementation, or the room above installs a maker.
#
#   cmake -DKIV_SOURCE_DIR=<source root> -DKIV_INCLUDE_FOLDERS=<build folder>/layer_include_folders.txt
#         -P cmake/check_layers.cmake
#
# The include folders are those every target was configured with (cmake/KivIncludeFolders.cmake writes
# them): an include is found as the compiler finds it, so one without a folder prefix counts where it
# leads. Fails with every include that runs up and is not named below, as "file: include line", and when a
# room of src/ has no floor here. cmake/check_layers_rule.cmake holds the rule itself.
cmake_minimum_required(VERSION 3.20)

# Every room of src/, lowest floor first, one floor a line, as docs/layout.md gives them.
set(floors
  "KivDb SourceFile interfaces platform"
  "core"
  "KivDataSrc KivFiles KivFormat RecordProtocolStack ui"
  "Filverto KivTrace scanners"
  "KivLo modules"
  "KivDrm KivSym KivVio OrvJtag c3x_drivers"
  "KivAsm KivExpr KivLoI186 KivStack KivSymSourceServer orvemu"
  "KivManager"
  "KivLoad KivSetup KivStatus"
  "KivCommand"
  "KivCode KivTerm KivView Nyxel tools"
  "diag shell")

# Includes allowed to run up, at most five, each as "src/<file>|<included path>" with its reason above it.
set(allowed_upward)
set(allowed_limit 5)

include(${CMAKE_CURRENT_LIST_DIR}/check_layers_rule.cmake)
