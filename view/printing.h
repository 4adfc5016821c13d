// Printing the view: the cancel switch that every drawing pass polls.
#pragma once

// True once the user cancelled the print being made.
bool IsPrintCancelled();
void SetPrintCancelled(bool cancelled);
