// The program: start the application, create the main form, run until it closes.
#include "forms/Forms.h"
#include "uSnipViewDemo.h"

int main()
{
    Application.Initialize();
    Application.CreateForm(frmSnipViewDemo);
    Application.Run();
    return 0;
}
