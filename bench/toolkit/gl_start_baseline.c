/* The GL start of the toolkit bench without the toolkit: GLFW, one hidden borderless window with a
 * GL 2.1 context, GLEW, then one cleared frame shown. Prints the same start figures as toolkit_bench,
 * so that the toolkit's own share of its start-up can be told from the GL stack's.
 *
 *   gl_start_baseline [native|egl]    (the context creation interface; native, as the toolkit's, when not given)
 */
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Seconds since the process started, from /proc (the start time is in clock ticks since boot). */
static double sinceProcessStart(void) {
  char stat[1024] = {0};
  FILE* file = fopen("/proc/self/stat", "r");
  if (file == NULL || fread(stat, 1, sizeof stat - 1, file) == 0) return -1;
  fclose(file);
  /* Field 22; the command name in field 2 may hold spaces but ends at the last ')'. */
  char* p = strrchr(stat, ')');
  for (int field = 2; p != NULL && field < 22; ++field) p = strchr(p + 1, ' ');
  if (p == NULL) return -1;
  double startTicks = atof(p + 1);
  double uptime = 0;
  file = fopen("/proc/uptime", "r");
  if (file == NULL || fscanf(file, "%lf", &uptime) != 1) return -1;
  fclose(file);
  return uptime - startTicks / sysconf(_SC_CLK_TCK);
}

int main(int argc, char** argv) {
  int egl = argc > 1 && strcmp(argv[1], "egl") == 0;
  double mainAt = sinceProcessStart();
  if (!glfwInit()) return 1;
  double initAt = sinceProcessStart();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_CONTEXT_CREATION_API, egl ? GLFW_EGL_CONTEXT_API : GLFW_NATIVE_CONTEXT_API);
  GLFWwindow* window = glfwCreateWindow(640, 480, "", NULL, NULL);
  if (window == NULL) return 1;
  glfwMakeContextCurrent(window);
  glewExperimental = GL_TRUE;
  glewInit();
  double windowAt = sinceProcessStart();
  glfwShowWindow(window);
  glClearColor(0.95f, 0.95f, 0.95f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glfwSwapBuffers(window);
  glFinish();
  printf("%s: ms after process start: main %.0f, glfwInit %.0f, window %.0f, first frame on screen %.0f\n",
         egl ? "egl" : "native", mainAt * 1000, initAt * 1000, windowAt * 1000, sinceProcessStart() * 1000);
  glfwTerminate();
  return 0;
}
