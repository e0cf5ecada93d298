package net.minecraft.server;

import java.util.Arrays;

/** The tiny game server served as every version's server download: it starts, says so, and ends. */
public final class Main {
  private Main() {}

  public static void main(String[] args) {
    System.out.println("[game-server] started with arguments " + Arrays.toString(args));
    System.out.println("[game-server] working directory " + System.getProperty("user.dir"));
    System.out.flush();
  }
}
