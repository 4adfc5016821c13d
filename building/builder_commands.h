// The Model Build, Add Hydrogens and bond perception commands in the running
// workbench: their menu handlers, the key of the drawing tool, re-bond and
// the build-option variable.
#pragma once

void RegisterModelBuildCommands();
