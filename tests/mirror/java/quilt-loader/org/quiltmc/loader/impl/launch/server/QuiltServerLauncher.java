package org.quiltmc.loader.impl.launch.server;

import net.zalvethmc.mirror.LoaderReport;

/** The server launch JSON's launcherMainClass: reports, then starts the game jar. */
public final class QuiltServerLauncher {
  private static final String TAG = "quilt-loader";

  private QuiltServerLauncher() {}

  public static void main(String[] args) throws Exception {
    LoaderReport.print(TAG, QuiltServerLauncher.class, "loader.gameJarPath", args);
    LoaderReport.startGame(TAG, "loader.gameJarPath", args);
  }
}
