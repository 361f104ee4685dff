// The program's start as main makes it, and as the tests make it again:
// the application object with its title and the three forms in their order.
#pragma once

// Initializes the application object, titles it and creates the main
// window, the About box and the options dialog. A form that cannot be
// built throws; what was created stays for the caller to destroy.
void CreateProgramForms();
