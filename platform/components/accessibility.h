// What a screen reader is told about the components, where Qt's own accessible
// interfaces say too little: a form reads as a window, and the drop-down list
// keeps its own name and reports the chosen item with its position. Names and
// descriptions themselves are the form definition's to give.
#pragma once

// Installs the interface factory once; the components' constructors call it, so
// every form and drop-down list has these interfaces however it was made.
void installAccessibleInterfaces();
