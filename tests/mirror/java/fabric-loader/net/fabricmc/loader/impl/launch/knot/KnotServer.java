package net.fabricmc.loader.impl.launch.knot;

import net.zalvethmc.mirror.LoaderReport;

/** The server launch JSON's mainClass: starts the game jar. */
public final class KnotServer {
  private KnotServer() {}

  public static void main(String[] args) throws Exception {
    LoaderReport.startGame("fabric-loader", "fabric.gameJarPath", args);
  }
}
