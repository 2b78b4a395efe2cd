declare module "*.txt" {
  const value: string[];
  export default value;
}

declare module "*.text" {
  const value: string[];
  export default value;
}
