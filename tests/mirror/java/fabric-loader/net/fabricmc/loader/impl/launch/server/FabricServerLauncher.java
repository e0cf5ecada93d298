package net.fabricmc.loader.impl.launch.server;

import java.util.Properties;
import net.zalvethmc.mirror.LoaderReport;

/** The loader jar's Main-Class: reports, then hands over to launch.mainClass as a real loader does. */
public final class FabricServerLauncher {
  private static final String TAG = "fabric-loader";

  private FabricServerLauncher() {}

  public static void main(String[] args) throws Exception {
    LoaderReport.print(TAG, FabricServerLauncher.class, "fabric.gameJarPath", args);
    Properties launch = LoaderReport.launchProperties();
    String mainClass = launch == null ? null : launch.getProperty("launch.mainClass");
    if (mainClass == null) {
      LoaderReport.line(TAG, "no launch.mainClass to start");
      System.exit(1);
    }
    Class.forName(mainClass).getMethod("main", String[].class).invoke(null, (Object) args);
  }
}
