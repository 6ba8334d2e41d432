/*
 * Passes the command line to Application::run and returns its result.
 */
#include "outliner/Application.h"

int main(int argc, char **argv)
{
    pa::Application app;
    return app.run(argc, argv);
}
